// The platform layer: window and OpenGL context, the message queue, timers,
// the system cursor, message boxes and starting programs. Nothing above this
// layer sees SDL.
#pragma once

#include "platform/windowmessages.h"

#include <string>
#include <vector>

struct AppWindow;

// Starts the video and timer subsystems and installs the message-box handler.
// Returns false (with the reason in the main log) when there is no display.
bool platformInit();
void platformQuit();

// What the window and context are asked for.
struct WindowRequest {
    const char* title = "ZelvikGames";
    int width = 800;
    int height = 600;
    int bits = 32;
    bool fullscreen = false;
    // Windowed, but the outer size is width x height (the client area loses the frame).
    bool outerSizeIsRequest = false;
    int samples = 0; // multisample count, 0 for none
    // The new context shares textures, programs and buffers with the current one.
    bool shareWithCurrent = false;
};

// True when the display has a full-screen mode of exactly this size and depth.
bool changeScreenResolution(int width, int height, int bits);
// The display's full-screen sizes, largest first, each size once.
struct DisplaySize {
    int width = 0, height = 0;
};
std::vector<DisplaySize> displaySizes();
// Resizes a windowed window's client area at once; false when the window is full
// screen or absent (the size then waits for the next start). The new size
// arrives as WM_SIZE like any other resize.
bool setWindowClientSize(AppWindow& window, int width, int height);

// Back to the desktop mode (leaves full screen).
void restoreDisplayMode(AppWindow& window);

// Creates the hidden window and its OpenGL context (compatibility profile, double
// buffered RGBA, 16-bit depth), makes the context current and stores the handles
// in the record. On failure releases what was obtained, clears the handles and
// returns false.
bool createPlatformWindow(AppWindow& window, const WindowRequest& request);
void showPlatformWindow(AppWindow& window);
// Releases the context and the window of the record and clears the handles.
// Returns false when the context could not be made non-current first (it is
// deleted all the same).
bool destroyPlatformWindow(AppWindow& window);
// Makes the record's context current on its window.
bool makeWindowCurrent(AppWindow& window);
// Samples actually obtained by the current context's drawable.
int currentSamples();

bool setSwapInterval(int interval);
void swapBuffers(AppWindow& window);

// One message per call: false when the queue is empty.
bool peekMessage(WindowMessage& message);
// Queues WM_QUIT with the code; it is delivered before any other message.
void postQuitMessage(int exitCode);
// Puts a message in the queue as if the system had sent it.
void postMessage(const WindowMessage& message);

// Periodic WM_TIMER messages with this id; setting an id again restarts it.
bool setWindowTimer(unsigned id, unsigned periodMs);
void killWindowTimer(unsigned id);

// System cursor.
void showSystemCursor(bool show);
// Moves the cursor to a screen point (window position + client point).
void warpCursor(int screenX, int screenY);

// Directory of the running executable (with a trailing '/'), or "" when unknown.
std::string executableDir();
// Starts a program without waiting for it; false when it could not be started.
bool startProgram(const std::string& path);
