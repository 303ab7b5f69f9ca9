// The game window with its OpenGL context, and its release at shutdown.
#include "app/core/appwindow.h"
#include "app/core/log.h"
#include "app/main/hooks.h"
#include "app/main/mainloop.h"
#include "platform/platform.h"
#include "render/extensions.h"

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
    // Multisampling when the driver has it (4 samples, then 2); a window that
    // cannot have the samples found still opens without them.
    if (!multisampleFound) findMultisampleFormat();
    req.samples = multisampleFound ? multisampleSamples : 0;
    bool created = createPlatformWindow(w, req);
    if (!created && req.samples > 0) {
        req.samples = 0;
        created = createPlatformWindow(w, req);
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
    // Reported, never fatal: shutdown always runs to the end.
    if (!destroyPlatformWindow(appWindow))
        showMessageBox("SHUTDOWN ERROR", "Release of DC and RC failed.", MessageIcon::Information);
}
