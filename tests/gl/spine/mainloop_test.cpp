/*
 * Drives the main loop and window procedure through a real X window with a GL context.
 * WindowEnvironment creates the window once and all MainLoop tests share it; they skip when no
 * display exists. Tests either feed messages straight into windowProc with the single App from
 * app(), or run runMainLoop until a scene posts WM_CLOSE. They then check inputState, appWindow,
 * the viewport and projection, timers and draw counts. Each test starts with an empty message
 * queue and no scene, and a final test checks FpsCounter's once-a-second report.
 */
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "app/main/mainloop.h"
#include "app/view2d.h"
#include "game/app.h"
#include "math/mtrans.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "x11window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <utility>
#include <vector>

namespace {

// The app under test, as the program's main owns it.
App& app() {
    // Built on first use and kept for the whole program, so every test and the environment share
    // one App.
    static App instance;
    return instance;
}

// One real window with its context for the whole program.
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Without DISPLAY, ready stays false and every MainLoop test skips.
        if (!std::getenv("DISPLAY"))
            return;
        appWindow = AppWindow{};
        appWindow.width = 320;
        appWindow.height = 240;
        appWindow.bits = 32;
        // Each step runs only if the previous one succeeded. ready is true only when the window
        // class, the window, GL and the game all initialised.
        ready = registerWindowClass() && createGLWindow(appWindow) && initGL() && initGame(app());
        // Without a window manager the only sign of activation is the window being shown.
        unsigned start = getTickCount();
        WindowMessage m;
        // Pumps messages through windowProc for up to 3000 ms until the window reports itself
        // active.
        while (ready && !appWindow.active && getTickCount() - start < 3000) {
            if (peekMessage(m))
                windowProc(app(), appWindow.window, m.message, m.wParam, m.lParam);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Recorded once here, because later tests change appWindow.active.
        activatedOnShow = appWindow.active;
    }
    void TearDown() override {
        // GL is shut down only if it was set up, but the platform is quit either way.
        if (ready)
            shutdownGL();
        platformQuit();
    }
    static bool ready;
    static bool activatedOnShow;
};
bool WindowEnvironment::ready = false;
bool WindowEnvironment::activatedOnShow = false;

const auto* env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WindowEnvironment::ready)
            GTEST_SKIP() << "needs an X display";
        WindowMessage m;
        while (peekMessage(m)) {
        } // start each test with an empty queue
        // With no scene or interface set, messages reach only the shared input state unless a test
        // sets one.
        app().currentScene = nullptr;
        app().currentInterface = nullptr;
    }
    // Clears the pointer so no later message reaches a scene that has gone out of scope.
    void TearDown() override { app().currentScene = nullptr; }
};

class CountingScene : public Scene {
public:
    // Counts updates and keeps the last delta time, which is in seconds.
    void onUpdate(float dt) override {
        ++updates;
        lastDt = dt;
        // Held here, after any activation message of the shared display.
        if (holdActive >= 0)
            appWindow.active = holdActive != 0;
        // A quitAfter of 0 never closes. Otherwise WM_CLOSE is posted on exactly that update,
        // which ends runMainLoop.
        if (quitAfter && updates == quitAfter) {
            WindowMessage m;
            m.message = WM_CLOSE;
            postMessage(m);
        }
    }
    void mouseMove() override { ++moves; }
    void onTimer() override { ++timers; }
    int updates = 0, moves = 0, timers = 0, quitAfter = 0;
    // -1 leaves appWindow.active alone, 0 forces it off on every update, and 1 forces it on.
    int holdActive = -1;
    float lastDt = -1;
};

// Counts the frames drawn through the scene.
class DrawCounter : public Obj {
public:
    void init(TextureMap&, ModelMap&) override {}
    void update(float) override {}
    // Called once for each frame the scene draws.
    void draw() override { ++draws; }
    int draws = 0;
};

TEST_F(MainLoop, WindowHasTheRequestedClientSizeAndIsActiveOnceShown) {
    EXPECT_TRUE(WindowEnvironment::activatedOnShow) << "showing the window activates it";
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 320);
    EXPECT_EQ(vp[3], 240);
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    // At least 16 depth bits must have been granted.
    EXPECT_GE(depth, 16);
}

TEST_F(MainLoop, ActivationClearsInputAndMinimisingStopsDrawing) {
    // Sets a key and both buttons so the activation below can be seen to clear them.
    inputState.keys[VK_SPACE] = 1;
    inputState.leftButton = inputState.rightButton = true;
    // The second half of wParam is the minimised flag. With 1 the window goes inactive; with 0 it
    // stays active even for WA_INACTIVE.
    windowProc(app(), nullptr, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(appWindow.active);
    EXPECT_EQ(inputState.keys[VK_SPACE], 0);
    EXPECT_FALSE(inputState.leftButton);
    EXPECT_FALSE(inputState.rightButton);
    windowProc(app(), nullptr, WM_ACTIVATE, makeWParam(WA_INACTIVE, 1), 0);
    EXPECT_FALSE(appWindow.active);
    // Ending a move or resize makes the window active again, and starting one makes it inactive.
    windowProc(app(), nullptr, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_TRUE(appWindow.active);
    windowProc(app(), nullptr, WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_FALSE(appWindow.active);
    windowProc(app(), nullptr, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0), 0);
    EXPECT_TRUE(appWindow.active) << "only the minimised half decides";
}

TEST_F(MainLoop, KeysMouseAndTimerReachTheirTargets) {
    CountingScene scene;
    windowProc(app(), nullptr, WM_KEYDOWN, 'W', 0);
    EXPECT_EQ(inputState.keys['W'], 1) << "no screen set: the key state is kept all the same";
    windowProc(app(), nullptr, WM_KEYUP, 'W', 0);
    EXPECT_EQ(inputState.keys['W'], 0);
    windowProc(app(), nullptr, WM_KEYDOWN, 0x1A0, 0); // only the low byte counts
    EXPECT_EQ(inputState.keys[0xA0], 1);
    windowProc(app(), nullptr, WM_KEYUP, 0xA0, 0);

    windowProc(app(), nullptr, WM_MOUSEMOVE, 0, makeLParam(123, 45)); // no scene: nothing to forward
    app().currentScene = &scene;
    // 70000 does not fit in 16 bits, so only its low 16 bits, 4464, are sent and stored.
    windowProc(app(), nullptr, WM_MOUSEMOVE, 0, makeLParam(70000 & 0xFFFF, 9));
    EXPECT_EQ(inputState.mouseX, 70000 & 0xFFFF);
    EXPECT_EQ(inputState.mouseY, 9);
    EXPECT_EQ(scene.moves, 1);
    windowProc(app(), nullptr, WM_TIMER, 1, 0);
    windowProc(app(), nullptr, WM_TIMER, 2, 0);
    EXPECT_EQ(scene.timers, 1) << "only timer 1 is the scene's";
    windowProc(app(), nullptr, WM_LBUTTONDOWN, 0, 0);
    windowProc(app(), nullptr, WM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(inputState.leftButton);
    EXPECT_TRUE(inputState.rightButton);
    windowProc(app(), nullptr, WM_LBUTTONUP, 0, 0);
    windowProc(app(), nullptr, WM_RBUTTONUP, 0, 0);
    EXPECT_FALSE(inputState.leftButton);
    EXPECT_FALSE(inputState.rightButton);
}

TEST_F(MainLoop, ResizeFollowsTheClientAreaAndSurvivesZeroHeight) {
    // The new client size updates appWindow, the viewport and the projection.
    windowProc(app(), nullptr, WM_SIZE, 0, makeLParam(400, 200));
    EXPECT_EQ(appWindow.width, 400);
    EXPECT_EQ(appWindow.height, 200);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 400);
    EXPECT_EQ(vp[3], 200);
    GLfloat proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // proj[5] / proj[0] is width / height here: 400 / 200 = 2.
    EXPECT_NEAR(proj[5] / proj[0], 2.0f, 1e-4f) << "aspect 400/200";

    windowProc(app(), nullptr, WM_SIZE, 0, makeLParam(400, 0)); // minimised
    EXPECT_EQ(appWindow.height, 0);
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // With the height taken as 1 the ratio is 400 / 1, both in GL and in matrixTransformation's
    // projection.
    EXPECT_NEAR(proj[5] / proj[0], 400.0f, 1e-2f) << "a zero height counts as 1";
    EXPECT_NEAR(matrixTransformation.projection().m[5] / matrixTransformation.projection().m[0], 400.0f,
                1e-2f);
    // Back to 320 × 240 so later tests see the size set up at the start.
    windowProc(app(), nullptr, WM_SIZE, 0, makeLParam(320, 240));
}

TEST_F(MainLoop, UpdateFrameTurnsMillisecondsIntoSeconds) {
    CountingScene scene;
    app().currentScene = &scene;
    // 16 ms reaches the scene as 0.016 s.
    updateFrame(app(), 16);
    EXPECT_FLOAT_EQ(scene.lastDt, 0.016f);
    updateFrame(app(), 0);
    EXPECT_FLOAT_EQ(scene.lastDt, 0.0f);
    EXPECT_EQ(scene.updates, 2);
    app().currentScene = nullptr;
    updateFrame(app(), 5); // no scene: nothing to do, nothing to crash
}

TEST_F(MainLoop, CloseEndsTheLoopWithCodeZeroAndInactiveWindowsStillUpdate) {
    CountingScene scene;
    DrawCounter counter;
    // The counter is drawn in each frame the scene draws, so draws counts frames.
    scene.addObject(scene.root(), &counter);
    scene.quitAfter = 40;
    app().currentScene = &scene;
    // Forces the window inactive on every update, overriding any activation message, so the loop
    // runs but draws nothing.
    scene.holdActive = 0;
    // runMainLoop returns 0 once the posted WM_CLOSE arrives.
    EXPECT_EQ(runMainLoop(app()), 0);
    EXPECT_GE(scene.updates, 40);
    EXPECT_EQ(counter.draws, 0) << "nothing is drawn while inactive";

    // Resetting updates makes the 40th update of this run post WM_CLOSE again.
    scene.updates = 0;
    scene.holdActive = 1;
    EXPECT_EQ(runMainLoop(app()), 0);
    // With the window held active, the 40 updates produce at least 39 drawn frames.
    EXPECT_GE(counter.draws, 39);
}

TEST_F(MainLoop, TimerOneTicksEveryHundredMilliseconds) {
    CountingScene scene;
    app().currentScene = &scene;
    // Timer 1 is set to 100 ms. The loop below pumps messages to windowProc until three ticks
    // arrive or 5 s pass.
    ASSERT_TRUE(setWindowTimer(1, 100));
    unsigned start = getTickCount();
    WindowMessage m;
    while (scene.timers < 3 && getTickCount() - start < 5000) {
        if (peekMessage(m))
            windowProc(app(), nullptr, m.message, m.wParam, m.lParam);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Killed before checking, so no further ticks reach later tests.
    killWindowTimer(1);
    EXPECT_EQ(scene.timers, 3);
    // Three 100 ms periods take 300 ms, and the 250 ms bound checks that they were not delivered
    // at once.
    EXPECT_GE(getTickCount() - start, 250u);
}

TEST_F(MainLoop, Begin2DSetsPixelSpaceAndEnd2DRestores) {
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    GLfloat before[16];
    glGetFloatv(GL_PROJECTION_MATRIX, before);
    // begin2D disables depth testing and loads a pixel-space orthographic projection.
    begin2D();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // x: 0..width -> -1..1; y: height..0 -> -1..1 (origin at the top left).
    EXPECT_NEAR(p[0], 2.0f / appWindow.width, 1e-6f);
    EXPECT_NEAR(p[5], -2.0f / appWindow.height, 1e-6f);
    EXPECT_NEAR(p[12], -1.0f, 1e-6f);
    EXPECT_NEAR(p[13], 1.0f, 1e-6f);
    // end2D restores depth testing and the projection that was in place before begin2D.
    end2D();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(after[i], before[i]);
}

TEST_F(MainLoop, DrawFrameLeavesTheStackBalanced) {
    while (glGetError() != GL_NO_ERROR) {
    } // errors left by earlier tests
    // The matrix stack depth must be the same before and after one drawFrame.
    std::size_t depth = matrixTransformation.stackDepth();
    drawFrame(app());
    EXPECT_EQ(matrixTransformation.stackDepth(), depth);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MainLoop, RealKeyPressGivesVirtualKeyAndCharacter) {
    // Sent to this window by its id: a search of the display's windows fails when
    // another test's window goes away meanwhile.
    const unsigned long id = x11WindowOf(appWindow.window);
    ASSERT_NE(id, 0u);
    // Presses a, then Escape, 50 ms apart, sent to this window only.
    std::string cmd = "xdotool key --window " + std::to_string(id) + " --delay 50 a Escape";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "needs xdotool";
    std::vector<std::pair<unsigned, std::uintptr_t>> got;
    unsigned start = getTickCount();
    WindowMessage m;
    // Waits for six key messages or 5 s, ignoring all other messages.
    while (got.size() < 6 && getTickCount() - start < 5000) {
        if (!peekMessage(m)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR)
            got.emplace_back(m.message, m.wParam);
    }
    // Key-down and key-up carry the virtual key, upper-case 'A' for the a key, while WM_CHAR
    // carries the typed 'a'. Escape is 27 in all three.
    std::vector<std::pair<unsigned, std::uintptr_t>> want = {
        {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, 27}, {WM_CHAR, 27}, {WM_KEYUP, 27}};
    EXPECT_EQ(got, want);
}

TEST(FpsCounter, ReportsOnceMoreThanASecondHasPassed) {
    FpsCounter fps;
    // Times are in milliseconds counted from 0. A count is reported only once more than 1000 ms
    // have passed since the current window began.
    EXPECT_STREQ(fps.frame(100), "");
    EXPECT_STREQ(fps.frame(600), "");
    EXPECT_STREQ(fps.frame(1000), "") << "exactly one second is not more";
    // 1001 is the first time past 1000, and four frames were counted (100, 600, 1000 and 1001), so
    // it reports 4.
    EXPECT_STREQ(fps.frame(1001), "4");
    EXPECT_STREQ(fps.frame(1500), "4") << "the last report stays until the next";
    // The next window starts at 1001. 2100 is 1099 ms later, and the window holds two frames, 1500
    // and 2100.
    EXPECT_STREQ(fps.frame(2100), "2");
}

} // namespace
