// The time server a network match synchronises with, from the game's settings.
#pragma once

#include "net/timer.h"

struct AppWindow;

// The timeServer setting, or the game server's own address and port when it is empty.
TimeServerAddress timeServerSetting(const AppWindow& settings);
