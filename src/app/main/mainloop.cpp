/*
 * Runs the program from start to exit. programMain enters the run directory, opens the logs, reads
 * the settings and creates the window; initGL and initGame then set up rendering and the first
 * screen before runMainLoop takes over. Each pass of the loop first drains pending window messages
 * through windowProc, and only when the queue is empty advances one frame with updateFrame and,
 * while the window is active, draws it with drawFrame and swaps buffers. resizeGL rebuilds the
 * projection and the screen texture on every size change.
 */
#include "app/main/mainloop.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "app/main/hooks.h"
#include "app/view2d.h"
#include "audio/audio.h"
#include "base/log.h"
#include "base/rundir.h"
#include "game/app.h"
#include "math/mtrans.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef GL_MULTISAMPLE
// Supplies the multisample enum when the system GL header does not define it.
#define GL_MULTISAMPLE 0x809D
#endif

namespace {
// Lives for the whole process; programMain stores its address in appWindow.classInfo.
ClassInfo classInfo;
} // namespace

// Interval 1 ties buffer swaps to the vertical refresh and 0 unties them; a failure is logged only
// while vsync is wanted.
bool initGL() {
    // A driver without swap control simply keeps its own behaviour.
    if (!setSwapInterval(appWindow.vertSync ? 1 : 0) && appWindow.vertSync)
        mainLog.writeWarning("%s, line %i\nThe driver has no swap-interval control", __FILE__, __LINE__);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glShadeModel(GL_SMOOTH);
    // LEQUAL lets a surface drawn again at the same depth pass the test.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    hooks::buildDebugFont();
    return true;
}

// The loading screen is created last and becomes the screen the loop updates first.
bool initGame(App& app) {
    hooks::loadBufferExtensions();
    hooks::placeCamera();
    hooks::createScreenTexture(appWindow.width, appWindow.height);
    hooks::initShaders();
    hooks::createLoadingScreen(app);
    return true;
}

void updateFrame(App& app, unsigned milliseconds) {
    // Milliseconds to seconds: 16 ms gives 0.016.
    float dt = static_cast<float>(milliseconds) * 0.001f;
    hooks::updateNetwork(app);
    if (app.currentScene)
        app.currentScene->update(dt);
    if (app.currentInterface)
        hooks::interfaceUpdate(app, dt);
    // Cursor and sound run after the screen, so they see any screen switch made during this
    // update.
    hooks::updateCursor(dt);
    hooks::updateSound(app, dt);
}

void drawFrame(App& app) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hooks::beginScreenPass();
    // The push and pop confine the camera's lookAt to the scene.
    matrixTransformation.pushMatrix();
    hooks::applyCamera();
    // Multisampling is on only around the scene; it is switched off again before the screen
    // texture and the overlay.
    if (appWindow.smooth)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    glEnable(GL_DEPTH_TEST);
    if (app.currentScene)
        app.currentScene->draw();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrixTransformation.popMatrix();

    // The scene's pass is put on screen after the 3D state is restored.
    hooks::drawScreenTexture();

    begin2D();
    if (app.currentInterface)
        hooks::interfaceDraw(app);
    // The colour set here applies to the FPS text drawn after the screen.
    glColor3f(1.0f, 0.9f, 0.4f);
    // Frames are still counted, so that the line is right the moment it is shown.
    const char* fps = getFPS();
    if (appWindow.showFps)
        hooks::printFps(fps);
    end2D();

    // Drawn after end2D and last of all, so the cursor lies over everything.
    hooks::drawCursor();
    glFlush();
}

void resizeGL(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The zero guard covers only the aspect ratio; the viewport keeps the real size, so an 800×0
    // window gets an aspect of 800/1.
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    gluPerspective(60.0, static_cast<double>(width) / static_cast<double>(height), 0.1, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Uses the same 60° as gluPerspective.
    matrixTransformation.reset(width, height, 60.0f, 0.0f, 0.0f, -10.0f);
    // The screen texture follows every resize, including the first one when the window is created.
    hooks::createScreenTexture(width, height);
}

int runMainLoop(App& app) {
    unsigned last = getTickCount();
    // Seeds rand with the start tick count.
    std::srand(last);
    for (;;) {
        WindowMessage m;
        // A handled message skips the frame through continue, so a frame runs only once the queue
        // is empty.
        if (peekMessage(m)) {
            if (m.message == WM_QUIT)
                return static_cast<int>(m.wParam);
            windowProc(app, appWindow.window, m.message, m.wParam, m.lParam);
            continue;
        }
        unsigned now = getTickCount();
        // Unsigned subtraction survives the counter wrapping: with 32-bit unsigned, last
        // 4294967290 and now 6 give 12 ms.
        updateFrame(app, now - last);
        last = now;
        // An inactive window is still updated but not drawn; it sleeps only when vsync is off.
        if (appWindow.active) {
            drawFrame(app);
            swapBuffers(appWindow);
        } else if (!appWindow.vertSync) {
            // Nothing is drawn: give the processor away instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

int programMain() {
    // An installed game works in the player's own folder; from a checkout the
    // working directory stays the run directory.
    RunDirectory runDir = enterRunDirectory(executableDir(), true);
    // This fails before the logs are open, so only the message box reports it.
    if (!runDir.error.empty()) {
        showMessageBox("Error", runDir.error.c_str(), MessageIcon::Warning);
        return -1;
    }
    // The logs are opened after entering the run directory, so their relative names land there.
    mainLog.open("log.html");
    physicsLog.open("log_phys.html");
    if (runDir.installed)
        mainLog.write("Run directory: %s", runDir.path.c_str());
    if (!runDir.warning.empty())
        mainLog.writeWarning("%s, line %i\n%s", __FILE__, __LINE__, runDir.warning.c_str());

    // Clears the window fields before createGLWindow fills them.
    appWindow.window = nullptr;
    appWindow.deviceContext = nullptr;
    appWindow.renderingContext = nullptr;
    appWindow.width = appWindow.height = appWindow.bits = appWindow.fullscreen = 0;
    appWindow.classInfo = &classInfo;

    // The one owner of the screens, the scenes and the sessions.
    App app;
    int code = 0;
    // Without settings no window is created: the settings program is started and the exit code is
    // 1.
    if (!readSettings(appWindow)) {
        std::string program = executableDir() + settingsProgramName;
        if (!startProgram(program)) {
            mainLog.writeError("%s, line %i\nCan't start the settings program '%s'", __FILE__, __LINE__,
                               program.c_str());
            std::fprintf(stderr, "config.ini is missing and the settings program '%s' could not be started\n",
                         program.c_str());
        }
        code = 1;
    } else if (!registerWindowClass()) {
        showMessageBox("Error", "Error Registering Window Class!", MessageIcon::Warning);
        code = -1;
    } else if (!createGLWindow(appWindow)) {
        showMessageBox("Error", "Error Creating OpenGL Window", MessageIcon::Warning);
        // Releases whatever createGLWindow managed to create before it failed.
        shutdownGL();
        code = -1;
    } else if (!initGL() || !initGame(app)) {
        shutdownGL();
        code = -1;
    } else {
        code = runMainLoop(app);
        app.closeScreens(); // their widgets go while the window is there
        shutdownSound();    // sources and buffers go before the device
        shutdownGL();
    }
    // Exit code 1, the missing-settings path, skips platformQuit.
    if (code != 1)
        platformQuit();
    mainLog.close();
    physicsLog.close();
    return code;
}
