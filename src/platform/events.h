// Turning SDL events into window messages (inside the platform layer only).
#pragma once

#include "platform/windowmessages.h"

#include <SDL.h>

#include <deque>

// The SDL event type that carries WM_TIMER ticks (code = timer id).
Uint32 timerEventType();

// Appends the messages one SDL event stands for (none, one or several) to out.
void translateEvent(const SDL_Event& event, std::deque<WindowMessage>& out);
