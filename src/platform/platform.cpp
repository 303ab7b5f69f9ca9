/*
 * Implements the platform layer over SDL and POSIX: one OpenGL window and context whose handles
 * live in the caller's AppWindow record, a message queue, and periodic timers. peekMessage fills
 * the file-wide pending queue from SDL_PollEvent through translateEvent; postMessage and
 * postQuitMessage inject messages of their own. Timer callbacks push a user event, so every tick
 * reaches the same queue as WM_TIMER. platformInit runs first and platformQuit removes any timers
 * left.
 */
#include "platform/platform.h"

#include "app/core/appwindow.h"
#include "base/log.h"
#include "base/rundir.h"
#include "platform/events.h"

#include <SDL.h>

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

extern char** environ;

namespace {
// One SDL event can yield several messages, so leftovers wait here for later calls, oldest first.
std::deque<WindowMessage> pending;
// WM_QUIT has its own single slot so it jumps the queue; a second postQuitMessage before delivery
// replaces the first.
bool quitPosted = false;
WindowMessage quitMessage;
// Game timer id to SDL timer, so an id can be restarted or removed.
std::map<unsigned, SDL_TimerID> timers;

SDL_Window* sdlWindow(const AppWindow& w) {
    return static_cast<SDL_Window*>(w.window);
}

void sdlMessageBox(const char* caption, const char* text, MessageIcon icon) {
    Uint32 flags = icon == MessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0) {
        // No display to show it on: the text must not be lost.
        std::fprintf(stderr, "[%s] %s\n", caption, text);
    }
}

// Runs on SDL's timer thread, so it only pushes an event carrying the id; returning interval keeps
// the timer repeating.
Uint32 timerTick(Uint32 interval, void* param) {
    SDL_Event e{};
    e.type = timerEventType();
    e.user.code = static_cast<Sint32>(reinterpret_cast<std::uintptr_t>(param));
    SDL_PushEvent(&e);
    return interval;
}

// 16 bits or fewer asks for 5-6-5 colour, anything else for 8 bits per channel: 24 and 32 both
// give 8-8-8.
void setColourBits(int bits) {
    int r = 8, g = 8, b = 8;
    if (bits <= 16) {
        r = 5;
        g = 6;
        b = 5;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
}
} // namespace

bool platformInit() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        mainLog.writeError("%s, line %i\nCan't start the video system: %s", __FILE__, __LINE__,
                           SDL_GetError());
        return false;
    }
    // Without a display SDL falls back to drawing off screen: a game nobody can
    // see or close. Only take such a driver when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !std::getenv("SDL_VIDEODRIVER")) {
        mainLog.writeError("%s, line %i\nNo display to open the window on (set DISPLAY)", __FILE__, __LINE__);
        SDL_Quit();
        return false;
    }
    // Registers the timer event type now, on the main thread, before any timer callback asks for
    // it.
    timerEventType();
    SDL_StartTextInput(); // typed characters for the edit boxes
    setMessageBoxHandler(sdlMessageBox);
    return true;
}

void platformQuit() {
    for (auto& t : timers)
        SDL_RemoveTimer(t.second);
    // Cleared so a later setWindowTimer cannot remove an SDL timer id that no longer exists.
    timers.clear();
    setMessageBoxHandler(nullptr);
    SDL_Quit();
}

// Changes nothing: scans display 0's modes for an exact size, treating 24 and 32 bits as one
// depth, so 1024x768x32 matches a mode SDL reports as 24 bits.
bool changeScreenResolution(int width, int height, int bits) {
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        int modeBits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        bool depthMatches =
            modeBits == bits || (bits == 32 && modeBits == 24) || (bits == 24 && modeBits == 32);
        if (mode.w == width && mode.h == height && depthMatches)
            return true;
    }
    return false;
}

std::vector<DisplaySize> displaySizes() {
    std::vector<DisplaySize> sizes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        // The same size appears once for each depth or rate, so sizes already listed are skipped.
        bool seen = false;
        for (const DisplaySize& d : sizes)
            seen = seen || (d.width == mode.w && d.height == mode.h);
        if (!seen)
            sizes.push_back({mode.w, mode.h});
    }
    // Wider first, then taller: 1920x1080, 1280x1024, 1280x720.
    std::stable_sort(sizes.begin(), sizes.end(), [](const DisplaySize& a, const DisplaySize& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return sizes;
}

bool setWindowClientSize(AppWindow& w, int width, int height) {
    SDL_Window* win = sdlWindow(w);
    if (!win || width <= 0 || height <= 0)
        return false;
    if (SDL_GetWindowFlags(win) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
        return false;
    SDL_SetWindowSize(win, width, height);
    return true;
}

void restoreDisplayMode(AppWindow& w) {
    if (sdlWindow(w))
        SDL_SetWindowFullscreen(sdlWindow(w), 0);
}

bool createPlatformWindow(AppWindow& w, const WindowRequest& req) {
    // Resetting first keeps an earlier window's attributes, such as multisampling or sharing, from
    // carrying over.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    setColourBits(req.bits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, req.samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, req.samples > 0 ? req.samples : 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, req.shareWithCurrent ? 1 : 0);

    // Created hidden at 0,0; showPlatformWindow reveals it when the caller is ready.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (req.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* win = SDL_CreateWindow(req.title, 0, 0, req.width, req.height, flags);
    if (!win) {
        mainLog.writeWarning("%s, line %i\nCan't create the window: %s", __FILE__, __LINE__, SDL_GetError());
        return false;
    }
    // The display switches to the requested size rather than keeping the desktop size.
    if (req.fullscreen) {
        SDL_DisplayMode mode{};
        mode.w = req.width;
        mode.h = req.height;
        SDL_SetWindowDisplayMode(win, &mode);
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        mainLog.writeWarning("%s, line %i\nCan't create the OpenGL context: %s", __FILE__, __LINE__,
                             SDL_GetError());
        SDL_DestroyWindow(win);
        return false;
    }
    if (SDL_GL_MakeCurrent(win, ctx) != 0) {
        mainLog.writeWarning("%s, line %i\nCan't activate the OpenGL context: %s", __FILE__, __LINE__,
                             SDL_GetError());
        SDL_GL_DeleteContext(ctx);
        SDL_DestroyWindow(win);
        return false;
    }
    // Width 800 with borders left 1, right 1, top 30, bottom 1 gives a 798x569 client; each side
    // is kept at least 1, and an unmeasurable frame leaves the requested size.
    if (req.outerSizeIsRequest) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(win, &top, &left, &bottom, &right) == 0) {
            int cw = req.width - left - right, ch = req.height - top - bottom;
            SDL_SetWindowSize(win, cw > 0 ? cw : 1, ch > 0 ? ch : 1);
        }
    }
    // Handles are stored only after every step has worked; a failure leaves the record as it was.
    w.window = win;
    w.deviceContext = win; // the window is its own drawable here
    w.renderingContext = ctx;
    return true;
}

void showPlatformWindow(AppWindow& w) {
    if (sdlWindow(w))
        SDL_ShowWindow(sdlWindow(w));
}

bool destroyPlatformWindow(AppWindow& w) {
    bool released = true;
    if (w.renderingContext) {
        // The context is deleted even when it cannot be made non-current; only the return value
        // tells.
        released = SDL_GL_MakeCurrent(sdlWindow(w), nullptr) == 0;
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(w.renderingContext));
        w.renderingContext = nullptr;
    }
    w.deviceContext = nullptr;
    if (w.window) {
        SDL_DestroyWindow(sdlWindow(w));
        w.window = nullptr;
    }
    return released;
}

bool makeWindowCurrent(AppWindow& w) {
    return sdlWindow(w) && w.renderingContext &&
           SDL_GL_MakeCurrent(sdlWindow(w), static_cast<SDL_GLContext>(w.renderingContext)) == 0;
}

int currentSamples() {
    int samples = 0;
    if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples) != 0)
        return 0;
    return samples;
}

bool setSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void swapBuffers(AppWindow& w) {
    if (sdlWindow(w))
        SDL_GL_SwapWindow(sdlWindow(w));
}

bool peekMessage(WindowMessage& m) {
    if (quitPosted) {
        quitPosted = false;
        m = quitMessage;
        return true;
    }
    SDL_Event e;
    // Polls only while nothing is queued, so messages keep arrival order and unread events stay in
    // SDL's queue.
    while (pending.empty() && SDL_PollEvent(&e))
        translateEvent(e, pending);
    if (pending.empty())
        return false;
    m = pending.front();
    pending.pop_front();
    return true;
}

void postQuitMessage(int exitCode) {
    quitPosted = true;
    quitMessage = WindowMessage{};
    quitMessage.message = WM_QUIT;
    // Going through unsigned, -1 arrives as 4294967295.
    quitMessage.wParam = static_cast<std::uintptr_t>(static_cast<unsigned>(exitCode));
}

void postMessage(const WindowMessage& m) {
    pending.push_back(m);
}

bool setWindowTimer(unsigned id, unsigned periodMs) {
    // Removing the old timer first makes a repeated id restart rather than run twice; a zero
    // period becomes 1 ms.
    killWindowTimer(id);
    if (periodMs == 0)
        periodMs = 1;
    SDL_TimerID t =
        SDL_AddTimer(periodMs, timerTick, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    if (t == 0)
        return false;
    timers[id] = t;
    return true;
}

void killWindowTimer(unsigned id) {
    auto it = timers.find(id);
    if (it == timers.end())
        return;
    SDL_RemoveTimer(it->second);
    timers.erase(it);
}

void showSystemCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void warpCursor(int screenX, int screenY) {
    SDL_WarpMouseGlobal(screenX, screenY);
}

std::string executableDir() {
    return programDirectory();
}

bool startProgram(const std::string& path) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // posix_spawn takes path as is, with no PATH search; the child gets path as argv[0] and this
    // process's environment, and is not waited for.
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}
