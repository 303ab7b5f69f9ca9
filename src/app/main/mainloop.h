// Program entry, the window with its OpenGL context, the main loop and the
// window procedure.
#pragma once

#include "platform/windowmessages.h"

#include <cstdint>

class App;
struct AppWindow;

// The whole program: settings, window, set-up, loop, shutdown. Returns the exit code.
int programMain();

bool registerWindowClass();
bool createGLWindow(AppWindow& window);
void destroyGLWindow(AppWindow& window);

bool initGL();
bool initGame(App& app);
void updateFrame(App& app, unsigned milliseconds);
void drawFrame(App& app);
void resizeGL(int width, int height);
void shutdownGL();

// Handles one message; returns 0 for the messages it knows.
std::intptr_t windowProc(App& app, void* window, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam);

// Runs the loop until WM_QUIT and returns its code.
int runMainLoop(App& app);

// Name of the settings program, started from beside the game's executable.
constexpr const char* settingsProgramName = "zelvikfootball-settings";
