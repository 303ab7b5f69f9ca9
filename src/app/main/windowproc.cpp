/*
 * Turns each window message into changes of the shared window and input state and into calls on
 * the current scene and screen. Pointer coordinates come from the low and high words of lParam,
 * and key codes from the low byte of wParam. inputState is written before the screen's hook runs,
 * so the screen reads the new value. Every branch ends by returning 0.
 */
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "app/main/hooks.h"
#include "app/main/mainloop.h"
#include "game/app.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "scene/scene.h"

#include <cstring>

std::intptr_t windowProc(App& app, void*, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_MOVE:
        // The int16_t cast keeps negative positions: a word of 0xFFF6 becomes -10.
        appWindow.windowX = static_cast<std::int16_t>(loWord(static_cast<std::uintptr_t>(lParam)));
        appWindow.windowY = static_cast<std::int16_t>(hiWord(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case WM_SIZE:
        appWindow.width = static_cast<int>(loWord(static_cast<std::uintptr_t>(lParam)));
        appWindow.height = static_cast<int>(hiWord(static_cast<std::uintptr_t>(lParam)));
        // resizeGL runs before the screen's resize, so the projection and screen texture already
        // match the new size.
        resizeGL(appWindow.width, appWindow.height);
        if (app.currentInterface)
            hooks::interfaceResizeToScreen(app);
        return 0;
    case WM_ACTIVATE:
        // The window counts as active while the high word of wParam is zero; activation clears
        // every key and both buttons, so nothing released while away stays down.
        if (hiWord(wParam) == 0) {
            appWindow.active = true;
            std::memset(inputState.keys, 0, sizeof inputState.keys);
            inputState.leftButton = false;
            inputState.rightButton = false;
        } else {
            appWindow.active = false;
        }
        return 0;
    case WM_CLOSE:
        postQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        // The key is recorded first; F12 then toggles the FPS line and never reaches the screen.
        inputState.keys[wParam & 0xFF] = 1;
        if ((wParam & 0xFF) == VK_F12) {
            appWindow.showFps = !appWindow.showFps;
            return 0;
        }
        if (app.currentInterface)
            hooks::interfaceKeyDown(app, static_cast<unsigned char>(wParam & 0xFF));
        return 0;
    case WM_KEYUP:
        inputState.keys[wParam & 0xFF] = 0;
        if (app.currentInterface)
            hooks::interfaceKeyUp(app, static_cast<unsigned char>(wParam & 0xFF));
        return 0;
    case WM_CHAR:
        if (app.currentInterface)
            hooks::interfaceCharInput(app, static_cast<unsigned char>(wParam & 0xFF));
        return 0;
    case WM_SYSCOMMAND:
        // Screen-saver and monitor-power requests are swallowed here.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        break;
    case WM_TIMER:
        // Only timer id 1 reaches the scene.
        if (wParam == 1 && app.currentScene)
            app.currentScene->onTimer();
        return 0;
    case WM_MOUSEMOVE:
        inputState.mouseX = static_cast<int>(loWord(static_cast<std::uintptr_t>(lParam)));
        inputState.mouseY = static_cast<int>(hiWord(static_cast<std::uintptr_t>(lParam)));
        // The scene gets the move before the screen does.
        if (app.currentScene)
            app.currentScene->mouseMove();
        if (app.currentInterface)
            hooks::interfaceMouseMove(app);
        return 0;
    case WM_LBUTTONDOWN:
        // The button's own position: the pointer may have moved since the last move event.
        inputState.mouseX = static_cast<int>(loWord(static_cast<std::uintptr_t>(lParam)));
        inputState.mouseY = static_cast<int>(hiWord(static_cast<std::uintptr_t>(lParam)));
        inputState.leftButton = true;
        if (app.currentInterface)
            hooks::interfaceLButtonDown(app);
        return 0;
    case WM_LBUTTONUP:
        inputState.mouseX = static_cast<int>(loWord(static_cast<std::uintptr_t>(lParam)));
        inputState.mouseY = static_cast<int>(hiWord(static_cast<std::uintptr_t>(lParam)));
        inputState.leftButton = false;
        if (app.currentInterface)
            hooks::interfaceLButtonUp(app);
        return 0;
    case WM_RBUTTONDOWN:
        // The right buttons take no position from lParam; the pointer keeps the last position
        // recorded.
        inputState.rightButton = true;
        if (app.currentInterface)
            hooks::interfaceRButtonDown(app);
        return 0;
    case WM_RBUTTONUP:
        inputState.rightButton = false;
        if (app.currentInterface)
            hooks::interfaceRButtonUp(app);
        return 0;
    // While the window is moved or resized the loop stops drawing, and drawing resumes afterwards.
    case WM_ENTERSIZEMOVE:
        appWindow.active = false;
        return 0;
    case WM_EXITSIZEMOVE:
        appWindow.active = true;
        return 0;
    default:
        break;
    }
    return 0; // nothing else needs the default handling here
}
