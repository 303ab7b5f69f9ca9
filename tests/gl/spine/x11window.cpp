/*
 * Queries SDL's window-manager info and yields the X11 window id, or 0 on failure or another
 * subsystem.
 */
#include "x11window.h"

#include <SDL.h>
#include <SDL_syswm.h>

unsigned long x11WindowOf(void* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}
