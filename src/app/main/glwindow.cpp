// The game window with its OpenGL context, and its release at shutdown.
#include "app/core/appwindow.h"
#include "app/core/log.h"
#include "app/main/hooks.h"
#include "app/main/mainloop.h"
#include "platform/platform.h"

bool registerWindowClass() {
    if (!platformInit()) {
        showMessageBox("ERROR", "Failed To Register The Window Class.", MessageIcon::Warning);
        return false;
    }
    return true;
}

bool createGLWindow(AppWindow& w) {
    WindowRequest req;
    req.width = w.width;
    req.height = w.height;
    req.bits = w.bits;
    if (w.fullscreen) {
        if (changeScreenResolution(w.width, w.height, w.bits)) {
            req.fullscreen = true;
        } else {
            showMessageBox("Error", "Mode Switch Failed.\nRunning In Windowed Mode.", MessageIcon::Warning);
            w.fullscreen = 0;
            req.outerSizeIsRequest = true;
        }
    }
    // Multisampling when the driver has it: 4 samples, then 2, then none.
    bool created = false;
    for (int samples : {4, 2, 0}) {
        req.samples = samples;
        if (createPlatformWindow(w, req)) {
            created = true;
            break;
        }
    }
    if (!created) return false;
    showPlatformWindow(w);
    resizeGL(w.width, w.height);
    return true;
}

void destroyGLWindow(AppWindow& w) {
    destroyPlatformWindow(w);
    if (w.fullscreen) restoreDisplayMode(w);
}

void shutdownGL() {
    if (appWindow.fullscreen) restoreDisplayMode(appWindow);
    if (appWindow.renderingContext) hooks::releaseResources();
    destroyPlatformWindow(appWindow);
}
