#pragma once

// The X11 id of an SDL window, or 0 when it is not on X11. Kept apart from the
// tests: Xlib's macros (None, Bool) break GoogleTest's headers.
unsigned long x11WindowOf(void* sdlWindow);
