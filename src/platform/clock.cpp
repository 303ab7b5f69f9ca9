/*
 * Passes SDL's millisecond tick counter on as the game's unsigned clock.
 */
#include "platform/clock.h"

#include <SDL.h>

unsigned getTickCount() {
    return static_cast<unsigned>(SDL_GetTicks());
}
