// The game window with its OpenGL context, and its release at shutdown.
#include "app/core/appwindow.h"
#include "app/main/hooks.h"
#include "app/main/mainloop.h"
#include "base/log.h"
#include "platform/platform.h"
#include "render/glextensions.h"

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
    // Samples only when smooth asks for them at start-up (4, then 2, then none):
    // a multisampled window is resolved at every swap, drawn smooth or not.
    struct Attempt {
        AppWindow& window;
        WindowRequest& request;
    } attempt{w, req};
    auto create = [](int samples, void* context) {
        Attempt& a = *static_cast<Attempt*>(context);
        a.request.samples = samples;
        return createPlatformWindow(a.window, a.request);
    };
    if (!createWithSamples(w.smooth, create, &attempt))
        return false;
    if (multisampleFound)
        setWindowSamples(currentSamples());
    showPlatformWindow(w);
    resizeGL(w.width, w.height);
    return true;
}

void destroyGLWindow(AppWindow& w) {
    destroyPlatformWindow(w);
    if (w.fullscreen)
        restoreDisplayMode(w);
}

void shutdownGL() {
    if (appWindow.fullscreen)
        restoreDisplayMode(appWindow);
    // Reported, never fatal: shutdown always runs to the end.
    if (!destroyPlatformWindow(appWindow))
        showMessageBox("SHUTDOWN ERROR", "Release of DC and RC failed.", MessageIcon::Information);
}
