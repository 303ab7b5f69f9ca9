// The game's screens and match driven in-process through the window procedure,
// as the player's input would arrive, with a real GL context.
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "app/core/properties.h"
#include "app/core/settingsform.h"
#include "app/main/mainloop.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/helpmenuinterface.h"
#include "game/screens/loadingmenuinterface.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/mapmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/optionsmenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/screens.h"
#include "game/screens/trainingmenuinterface.h"
#include "game/screens/videomenuinterface.h"
#include "game/timesetting.h"
#include "game/training.h"
#include "game/zelvikfootballgamescene.h"
#include "math/mtrans.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/replayplayer.h"
#include "record/record.h"
#include "render/videoloader.h"
#include "sim/fieldcatalog.h"
#include "sim/match.h"
#include "sim/physics.h"
#include "sim/spells/special.h"
#include "sim/world.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The app under test, as the program's main owns it.
App& app() {
    // A single App for the whole test program, built on first use and kept between tests, so each
    // test inherits what the previous one left behind.
    static App instance;
    return instance;
}

// Calls the window procedure directly, bypassing the queue, so the message has taken effect when
// send returns.
void send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    windowProc(app(), appWindow.window, message, wParam, lParam);
}

// One pass of the main loop with a fixed frame time.
void pass(unsigned ms = 20) {
    // Drains the queued messages first, then runs exactly one update, draw and swap.
    WindowMessage m;
    while (peekMessage(m)) {
        // A quit request is dropped so that the pass goes on delivering the remaining messages.
        if (m.message == WM_QUIT)
            continue;
        // The tests drive the mouse themselves; real pointer events come from
        // other tests on the same display warping the shared pointer.
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP ||
            m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONUP)
            continue;
        windowProc(app(), appWindow.window, m.message, m.wParam, m.lParam);
    }
    // A fixed step makes game time predictable: at the default 20 ms, 50 passes make one second.
    updateFrame(app(), ms);
    drawFrame(app());
    swapBuffers(appWindow);
}

// Checks done before each pass and once more at the end; 600 passes of 20 ms give twelve seconds
// of game time.
bool passUntil(const std::function<bool()>& done, int maxPasses = 600) {
    for (int i = 0; i < maxPasses && !done(); ++i)
        pass();
    return done();
}

void key(int vk) {
    // A press and a release, both synchronous, with no frame between them.
    send(WM_KEYDOWN, static_cast<std::uintptr_t>(vk));
    send(WM_KEYUP, static_cast<std::uintptr_t>(vk));
}

void mouseTo(int x, int y) {
    send(WM_MOUSEMOVE, 0, makeLParam(x, y));
}

void click(int x, int y) {
    mouseTo(x, y);
    // Without this pass the press would arrive while the widget under the new position is not yet
    // hovered.
    pass(); // hover follows the mouse on the screen's update
    send(WM_LBUTTONDOWN, 0, makeLParam(x, y));
    send(WM_LBUTTONUP, 0, makeLParam(x, y));
}

// Whether a shared library whose file name holds this text is mapped now.
bool mapped(const std::string& name) {
    // Each line of the maps file describes one mapping; only lines holding a path count, and a
    // substring match also finds versioned file names.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find('/') != std::string::npos && line.find(name) != std::string::npos)
            return true;
    return false;
}

// Written once in the environment's SetUp, right after the game is initialised and before any
// intro runs.
bool ffmpegBeforeLoading = true;

// Builds the window, GL and game once for every test; when DISPLAY is missing, ready stays false
// and each GameFlow test skips.
class GameEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            return;
        // The log goes to a temporary file, and the nomodule test reopens this same path when it
        // finishes.
        mainLog.open((fs::temp_directory_path() / "gl_game_log.html").c_str());
        std::istringstream noFile("width = 800\nheight = 600\nfriction = true\n");
        appWindow = AppWindow{};
        Properties defaults;
        defaults.parse(noFile);
        const std::string cfg = (fs::temp_directory_path() / "gl_game_config.ini").string();
        // The window starts at 800x600; OptionsScreen's TearDown and the pixel thresholds rely on
        // that size.
        std::ofstream(cfg) << "width = 800\nheight = 600\n";
        // The chain stops at the first failing step, leaving ready false.
        ready = readSettings(appWindow, cfg.c_str()) && registerWindowClass() && createGLWindow(appWindow) &&
                initGL() && initGame(app());
        // Taken before the intro screen exists, so it shows whether FFmpeg was already loaded with
        // the program itself.
        ffmpegBeforeLoading = mapped("libavcodec");
        const unsigned start = getTickCount();
        WindowMessage m;
        // Pumps messages for up to three seconds until the window reports itself active, sleeping
        // 5 ms whenever the queue is empty.
        while (ready && !appWindow.active && getTickCount() - start < 3000) {
            if (peekMessage(m))
                windowProc(app(), appWindow.window, m.message, m.wParam, m.lParam);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void TearDown() override {
        // GL is shut down only if set-up got all the way through; the platform is shut down either
        // way.
        if (ready)
            shutdownGL();
        platformQuit();
        mainLog.close();
    }
    static bool ready;
};
bool GameEnvironment::ready = false;
// Registered during static initialisation; Google Test takes ownership of the environment and runs
// it before the first test.
const auto* env = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

// Screen position of a piece's centre as the last frame drew it (the piece's
// transform holds the view it was drawn with).
bool screenOf(int index, int& x, int& y) {
    // The piece's transform already includes the view it was drawn with, so multiplying by the
    // projection alone maps the piece's origin to clip space; entries 3, 7 and 15 serve as clip x,
    // y and w.
    const MyMatrix4<float> m =
        matrixTransformation.projection() * app().gameScene->odibs()[size_t(index)]->transform;
    const float q0 = m.m[3], q1 = m.m[7], q3 = m.m[15];
    // A w of zero or below puts the point at or behind the camera, where it has no screen
    // position.
    if (q3 <= 0)
        return false;
    // Clip coordinates become pixels, with y flipped so that it counts from the top: at 800x600,
    // x/w = 0.25 gives 1.25 * 0.5 * 800 = 500, and y/w = 0.5 gives 0.5 * 0.5 * 600 = 150.
    x = static_cast<int>(std::lround((q0 / q3 + 1) * 0.5 * appWindow.width));
    y = static_cast<int>(std::lround((1 - q1 / q3) * 0.5 * appWindow.height));
    // A point outside the window also counts as not found, even though x and y are set.
    return x >= 0 && y >= 0 && x < appWindow.width && y < appWindow.height;
}

// Which screens existed when the main menu first showed.
struct BuiltAtStart {
    // taken makes the snapshot happen once; later calls leave it as it was.
    bool taken = false;
    bool mainMenu, video, login, game, pause, multiplayer;
} builtAtStart;

void noteBuiltScreens() {
    if (builtAtStart.taken)
        return;
    // Records which lazily built screens already existed the first time a test reached the main
    // menu.
    builtAtStart = {true,
                    app().mainMenuInterface != nullptr,
                    app().videoInterface != nullptr,
                    app().loginInterface != nullptr,
                    app().gameInterface != nullptr,
                    app().gameMenuInterface != nullptr,
                    app().multiplayerInterface != nullptr};
}

// One frame as the main loop draws it, read back before it is presented.
std::vector<unsigned char> drawAndRead() {
    // A zero time step keeps anything from moving between consecutive reads.
    updateFrame(app(), 0);
    drawFrame(app());
    std::vector<unsigned char> rgb(size_t(appWindow.width) * size_t(appWindow.height) * 3);
    // The back buffer is read before the swap, since its contents are not guaranteed afterwards.
    glReadBuffer(GL_BACK);
    // An alignment of 1 packs the rows tightly, width * 3 bytes each, which matches the size of
    // the vector for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, appWindow.width, appWindow.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    swapBuffers(appWindow);
    return rgb;
}

// Pixels that differ between two frames, leaving out the frame counter's corner.
int differingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    const int w = appWindow.width, h = appWindow.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // GL rows start at the bottom, so these are the top 24 rows, left 160 pixels: the
            // frame counter's corner.
            if (y >= h - 24 && x < 160)
                continue;
            // Pixel (x, y) starts at byte (y * w + x) * 3; at width 800, pixel (10, 2) starts at
            // byte 4830.
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                ++n;
        }
    return n;
}

ZelvikfootballGameScene* match() {
    // nullptr when there is no game scene or when it is of another type.
    return dynamic_cast<ZelvikfootballGameScene*>(app().gameScene);
}

class GameFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the environment's window no GameFlow test can run.
        if (!GameEnvironment::ready)
            GTEST_SKIP() << "needs an X display";
        // Every test starts on the main menu: the first one gets there through
        // the loading screen and the intro.
        if (!app().mainMenuInterface || app().currentInterface == app().loadingInterface.get() ||
            app().currentInterface == app().videoInterface.get()) {
            // Only the first test meets the loading screen: it passes until the intro shows (up to
            // 2000 passes, 40 s of game time), then Escape skips it.
            ASSERT_TRUE(passUntil([] { return app().currentInterface == app().videoInterface.get(); }, 2000));
            key(VK_ESCAPE);
        }
        // Called after the intro is skipped, so the snapshot sees the menu as loading left it.
        noteBuiltScreens();
        // A match left running by an earlier test is ended before going back to the menu.
        if (app().gameScene)
            leaveMatch(app());
        if (app().currentInterface != app().mainMenuInterface.get())
            app().mainMenuInterface->activate();
        ASSERT_EQ(app().currentInterface, app().mainMenuInterface.get());
        // Keys and buttons still held from an earlier test would otherwise carry over.
        inputState = InputState{};
    }

    // Fails the calling test at the first assertion that does not hold; the caller goes on only if
    // every step arrived where expected.
    void startMatch() {
        // Item 1 is training; setting it before activate puts the carousel on it.
        MainMenuInterface::currentItem = 1;
        app().mainMenuInterface->activate();
        key(VK_RETURN); // the first item is training: the choice of field and formation
        ASSERT_EQ(app().currentInterface, static_cast<Interface*>(&screens::training(app())));
        key(VK_RETURN); // plays what is chosen, the default ones at first
        ASSERT_EQ(app().currentInterface, app().gameInterface.get());
        ASSERT_NE(match(), nullptr);
        ASSERT_EQ(app().currentScene, app().gameScene);
        // Two frames so that each piece's transform holds a drawn view, which screenOf needs.
        pass();
        pass();
    }

    // Indexes with operator[], so i must be below the piece count, 11 in a training match.
    Piece& dib(int i) { return runningWorld(app()).dibs[static_cast<size_t>(i)]; }
};

TEST_F(GameFlow, LoadingBuildsTheMainMenuAndIntroOnlyAndEscapeSkipsTheIntro) {
    ASSERT_TRUE(builtAtStart.taken);
    EXPECT_TRUE(builtAtStart.mainMenu);
    EXPECT_TRUE(builtAtStart.video);
    // Login, match display, pause and lobby must not exist until first used.
    EXPECT_FALSE(builtAtStart.login);
    EXPECT_FALSE(builtAtStart.game);
    EXPECT_FALSE(builtAtStart.pause);
    EXPECT_FALSE(builtAtStart.multiplayer);
    EXPECT_NE(app().menuScene, nullptr);
    EXPECT_EQ(app().currentScene, app().menuScene);
    // FFmpeg comes with the intro, not with the program.
    EXPECT_FALSE(ffmpegBeforeLoading);
    EXPECT_TRUE(mapped("libavcodec"));
    // The loading screen keeps its last step and percentage after finishing.
    EXPECT_EQ(app().loadingInterface->step, 7);
    EXPECT_FLOAT_EQ(app().loadingInterface->percent, 94.0f);
}

// Each screen built on first use is whole on the first frame it shows: that
// frame matches a later one, and differs from the main menu it replaced.
TEST_F(GameFlow, EachLazilyBuiltScreenOpensCompleteOnFirstUse) {
    // One way into a screen built on first use, with how to undo that use and where the screen
    // should end up.
    struct Case {
        const char* name;
        std::function<void()> forget; // back to "never used"
        std::function<void()> open;   // the player's way in
        std::function<Interface*()> expected;
    };
    // Both match cases drop the pause menu and the match display together, so the way in rebuilds
    // both.
    auto forgetMatchScreens = [] {
        app().gameMenuInterface.reset();
        app().gameInterface.reset();
    };
    const Case cases[] = {
        {"login", [] { app().loginInterface.reset(); },
         [] {
             // Item 2 of the carousel leads to the login screen.
             MainMenuInterface::currentItem = 2;
             app().mainMenuInterface->activate();
             key(VK_RETURN);
         },
         [] { return static_cast<Interface*>(app().loginInterface.get()); }},
        {"in-game display", forgetMatchScreens,
         [] {
             MainMenuInterface::currentItem = 1;
             app().mainMenuInterface->activate();
             key(VK_RETURN); // the choice of field and formation
             key(VK_RETURN);
         },
         [] { return static_cast<Interface*>(app().gameInterface.get()); }},
        {"pause", forgetMatchScreens,
         [] {
             MainMenuInterface::currentItem = 1;
             app().mainMenuInterface->activate();
             key(VK_RETURN);
             key(VK_RETURN);
             // A frame of the running match before Escape asks for the pause menu.
             pass();
             key(VK_ESCAPE);
         },
         [] { return static_cast<Interface*>(app().gameMenuInterface.get()); }},
        {"multiplayer", [] { app().multiplayerInterface.reset(); },
         [] { screens::multiplayer(app()).activate(); },
         [] { return static_cast<Interface*>(app().multiplayerInterface.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (app().gameScene)
            leaveMatch(app());
        app().mainMenuInterface->activate();
        c.forget();
        // A hovered button would make the menu frame differ by chance.
        mouseTo(2, 2); // away from every button, so that nothing is hovered
        // The menu is read after forget and before open, so it is the frame the new screen
        // replaces.
        const std::vector<unsigned char> menu = drawAndRead();
        c.open();
        ASSERT_NE(c.expected(), nullptr);
        ASSERT_EQ(app().currentInterface, c.expected());
        const std::vector<unsigned char> first = drawAndRead();
        // The frame between first and later is drawn and thrown away.
        drawAndRead();
        const std::vector<unsigned char> later = drawAndRead();
        const int pixels = appWindow.width * appWindow.height;
        // At 800x600 (480000 pixels) the first and the later frame may differ in fewer than 960
        // pixels.
        EXPECT_LT(differingPixels(first, later), pixels / 500) << "the first frame is not the settled one";
        // And the new screen must change more than 9600 pixels compared with the menu.
        EXPECT_GT(differingPixels(menu, first), pixels / 50) << "the screen does not show";
    }
    if (app().gameScene)
        leaveMatch(app());
    // A second use finds the same screen.
    LoginMenuInterface* login = &screens::login(app());
    // A second call returns the same object rather than building another.
    EXPECT_EQ(&screens::login(app()), login);
    EXPECT_EQ(&screens::pause(app()), app().gameMenuInterface.get());
    EXPECT_NE(app().gameInterface, nullptr);
}

TEST_F(GameFlow, WithoutTheVideoModuleTheIntroIsSkippedAndTheLogSaysWhy) {
    const std::string logPath = (fs::temp_directory_path() / "gl_game_nomodule_log.html").string();
    // The main log is redirected so that this test's messages can be read back alone.
    mainLog.open(logPath.c_str());
    // Points the video loader at a file inside a folder that does not exist, so loading the module
    // fails.
    videoloader::useModuleFile(
        (fs::temp_directory_path() / "no-such-dir" / videoloader::moduleName).string());
    VideoMenuInterface intro(app());
    intro.activate();
    EXPECT_FALSE(intro.video.hasVideo());
    // One pass is enough for the intro without video to hand over to the main menu.
    pass();
    EXPECT_EQ(app().currentInterface, app().mainMenuInterface.get());
    pass();
    // The empty name undoes the redirect before the next tests.
    videoloader::useModuleFile("");
    mainLog.close();
    // Back to the environment's log file, so later tests write where they did before.
    mainLog.open((fs::temp_directory_path() / "gl_game_log.html").c_str());
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Video support cannot be loaded, videos are skipped"), std::string::npos);
    EXPECT_NE(log.find("no such file"), std::string::npos);
}

TEST_F(GameFlow, ArrowKeysMoveTheCarouselOneItemAtATime) {
    MainMenuInterface::currentItem = 1;
    app().mainMenuInterface->activate();
    // Up on the first item changes nothing.
    key(VK_UP); // nothing above the first item
    EXPECT_EQ(MainMenuInterface::currentItem, 1);
    key(VK_DOWN);
    // The second Down arrives while the first move is still animating and is ignored, so the item
    // stays 2 rather than 3.
    key(VK_DOWN); // refused while the first move animates
    EXPECT_EQ(MainMenuInterface::currentItem, 2);
    // A negative animationTime means idle; the first update after the key sets it to zero or
    // above.
    pass(); // the animation starts on the next update
    ASSERT_GE(MainMenuInterface::animationTime, 0.0f);
    // Up to 200 passes, four seconds of game time, for the slide to finish.
    ASSERT_TRUE(passUntil([] { return MainMenuInterface::animationTime < 0; }, 200));
    EXPECT_TRUE(app().mainMenuInterface->item2.visible);
    EXPECT_FALSE(app().mainMenuInterface->item1.visible);
    key(VK_UP);
    pass();
    ASSERT_TRUE(passUntil([] { return MainMenuInterface::animationTime < 0; }, 200));
    EXPECT_EQ(MainMenuInterface::currentItem, 1);
    EXPECT_TRUE(app().mainMenuInterface->item1.visible);
}

TEST_F(GameFlow, EnterOnTheFirstItemStartsATrainingMatch) {
    startMatch();
    EXPECT_EQ(app().gameScene->state(), GameScene::TRAINING);
    EXPECT_NE(app().trainingMatch(), nullptr);
    EXPECT_EQ(app().menuScene, nullptr);
    EXPECT_FALSE(app().gameScene->cameraLocked);
    EXPECT_EQ(app().gameInterface->score.text(), "0 : 0");
    // Ten pieces and the ball, which is index 10.
    EXPECT_EQ(runningWorld(app()).dibs.size(), 11u);
}

TEST_F(GameFlow, NumberKeysSelectFromThePlayersHalf) {
    startMatch();
    struct Case {
        int side, key, expected;
    } cases[] = {{1, '1', 0}, {1, '5', 4}, {2, '3', 7}, {2, '1', 5}};
    for (const Case& c : cases) {
        app().gameScene->player().side = c.side;
        key(c.key);
        EXPECT_EQ(app().gameScene->force().selectedIndex, c.expected)
            << "side " << c.side << " key " << char(c.key);
        EXPECT_TRUE(dib(c.expected).selected);
    }
    // The key left of 1 drops the selection, leaving the index at -1.
    key(VK_OEM_3);
    EXPECT_EQ(app().gameScene->force().selectedIndex, -1);
}

// The kick aim lets go of a piece that can no longer be kicked: one that died,
// and every piece once a goal puts them back for the kick-off. A living piece
// stays selected from frame to frame.
TEST_F(GameFlow, TheAimLetsGoOfADeadPieceAndAtTheKickOff) {
    startMatch();
    struct Case {
        const char* name;
        std::function<void()> happen;
        bool kept;
    } cases[] = {
        {"nothing happens", [] {}, true},
        {"a goal",
         [this] {
             // Index 10 is the ball; putting it 50 beyond the far end makes a goal.
             Piece& ball = dib(10);
             ball.setPosition(MyVector3<double>(ball.mpos.x, runningWorld(app()).table.height + 50.0, 0.0));
         },
         false},
        {"the piece dies", [this] { dib(0).group = group_dead; }, false},
    };
    for (const Case& c : cases) {
        // Selected again at the start of each case, since the previous one may have dropped the
        // selection.
        key('1');
        ASSERT_EQ(app().gameScene->force().selectedIndex, 0) << c.name;
        c.happen();
        // Two frames: one for the goal or the death to be seen, one for the aim to let go.
        pass();
        pass();
        EXPECT_EQ(app().gameScene->force().selectedIndex, c.kept ? 0 : -1) << c.name;
        EXPECT_EQ(app().gameScene->force().selectedDib != nullptr, c.kept) << c.name;
    }
    // The goal case really scored, so its drop of the selection came from the kick-off reset.
    EXPECT_NE(app().gameInterface->score.text(), "0 : 0") << "the goal counted";
}

TEST_F(GameFlow, ClickSelectsAnOwnPieceAndTheNextClickKicksIt) {
    startMatch();
    int x = 0, y = 0;
    int own = -1;
    // Own pieces are indices 0 to 4; the first one drawn inside the window is used.
    for (int i = 0; i < 5 && own < 0; ++i)
        if (screenOf(i, x, y))
            own = i;
    ASSERT_GE(own, 0) << "no own piece in view";
    click(x, y);
    ASSERT_EQ(app().gameScene->force().selectedIndex, own);

    // Aim well away from the piece and click again: the piece moves towards the aim.
    const MyVector3<double> before = dib(own).mpos;
    // A point well away from the piece, so the kick vector is long.
    mouseTo(appWindow.width / 2, appWindow.height / 3);
    pass();
    const MyVector3<double> kickVector = app().gameScene->force().kickVector;
    // The vector must have been worked out from the pointer during the pass.
    ASSERT_GT(kickVector.length(), 1.0);
    click(appWindow.width / 2, appWindow.height / 3);
    // The velocity is set at the click itself, before any frame, and equals the aim.
    EXPECT_NEAR(dib(own).vel.x, kickVector.x, 1e-9);
    for (int i = 0; i < 10; ++i)
        pass();
    // Ten passes, 0.2 s of game time, must carry the piece more than a unit from where it was.
    EXPECT_GT((dib(own).mpos - before).length(), 1.0);

    // Space stops the selected piece.
    key(VK_SPACE);
    // Space zeroes the velocity at once, without a frame.
    EXPECT_EQ(dib(own).vel.length(), 0.0);
}

TEST_F(GameFlow, AClickRightAfterAMouseMoveKicksTowardsThePointer) {
    startMatch();
    key('1');
    // B is right of centre; the pointer visits a second point between, so the aim held from the
    // last frame points elsewhere.
    const int bx = appWindow.width / 2 + 60, by = appWindow.height / 3;
    mouseTo(bx, by);
    pass();
    const MyVector3<double> towardsB = app().gameScene->force().kickVector;
    mouseTo(appWindow.width / 2 - 120, appWindow.height / 2);
    pass();
    // Guards the test itself: the two aims must really differ, or the check below would prove
    // nothing.
    ASSERT_GT((app().gameScene->force().kickVector - towardsB).length(), 1.0);
    // No frame between the move and the click.
    mouseTo(bx, by);
    // No pass since the move: the kick must use the pointer position carried by the messages, not
    // the aim computed at the last frame.
    send(WM_LBUTTONDOWN, 0, makeLParam(bx, by));
    send(WM_LBUTTONUP, 0, makeLParam(bx, by));
    EXPECT_NEAR(dib(0).vel.x, towardsB.x, 1e-6);
    EXPECT_NEAR(dib(0).vel.y, towardsB.y, 1e-6);
}

TEST_F(GameFlow, ClickOnEmptyTableSelectsNothing) {
    startMatch();
    // Five pixels from the left edge, at half height.
    click(5, appWindow.height / 2); // the left edge: wall and sky, no piece
    EXPECT_EQ(app().gameScene->force().selectedIndex, -1);
}

TEST_F(GameFlow, ClickOnASpellButtonDoesNotReachTheScene) {
    startMatch();
    key('1');
    ASSERT_EQ(app().gameScene->force().selectedIndex, 0);
    // The spell buttons show on the frame after a selection.
    pass();
    IButton& slow = app().gameInterface->slow;
    ASSERT_TRUE(slow.visible) << "a spell button shows once a piece is selected";
    const MyVector3<double> before = dib(0).vel;
    // The centre of the slow button; click includes a pass, during which the scene would act if
    // the press reached it.
    click((slow.rect.left + slow.rect.right) / 2, (slow.rect.top + slow.rect.bottom) / 2);
    EXPECT_EQ(app().gameScene->force().selectedIndex, 0);
    EXPECT_EQ(dib(0).vel.x, before.x);
    EXPECT_EQ(dib(0).vel.y, before.y);
}

TEST_F(GameFlow, EscapePausesAndLocksTheCameraContinueUnlocksIt) {
    startMatch();
    // '2' selects piece 1, so the pause can be seen to drop a selection.
    key('2');
    key(VK_ESCAPE);
    EXPECT_EQ(app().currentInterface, app().gameMenuInterface.get());
    EXPECT_TRUE(app().gameScene->cameraLocked);
    EXPECT_EQ(app().gameScene->force().selectedIndex, -1);
    key(VK_ESCAPE);
    EXPECT_EQ(app().currentInterface, app().gameInterface.get());
    EXPECT_FALSE(app().gameScene->cameraLocked);
}

TEST_F(GameFlow, AGoalAtEitherEndCountsAndResetsTheField) {
    startMatch();
    // Where the ball stands on the loaded field, to which a goal must bring it back.
    const MyVector3<double> kickOff = loadedWorld(app()).dibs[10].mpos;
    const double length = runningWorld(app()).table.height;
    struct Case {
        double y;
        int score1, score2;
        const char* text;
    } cases[] = {{length + 1, 1, 0, "1 : 0"}, {-1, 1, 1, "1 : 1"}, {length, 1, 1, "1 : 1"}};
    for (const Case& c : cases) {
        dib(10).setPosition(MyVector3<double>(kickOff.x, c.y, 0));
        dib(10).setVelocity(MyVector3<double>(0, 0, 0));
        // Collisions are recomputed for the moved ball before the frame that checks for goals.
        app().trainingMatch()->physics().computeAllCollisions();
        pass();
        EXPECT_EQ(match()->score1(), c.score1) << "ball at y " << c.y;
        EXPECT_EQ(match()->score2(), c.score2) << "ball at y " << c.y;
        EXPECT_EQ(app().gameInterface->score.text(), c.text);
        // Only a goal resets the field; in the no-goal case the ball stays at the line.
        if (c.y != length) {
            EXPECT_NEAR(dib(10).mpos.y, kickOff.y, 1e-9) << "the field is reset after a goal";
        }
    }
}

TEST_F(GameFlow, TheMatchEndsAfter1200SecondsAndRefusesKicks) {
    startMatch();
    // 10 ms before the end; two passes of 20 ms carry the clock past 1200 s.
    match()->setElapsed(1199.99f);
    pass();
    pass();
    EXPECT_EQ(app().gameScene->state(), GameScene::ONLINE);
    key('1');
    // A kick after the end leaves the piece still.
    app().gameScene->kick(0, MyVector3<double>(100, 0, 0));
    EXPECT_EQ(dib(0).vel.length(), 0.0);
}

TEST_F(GameFlow, LeavingAndStartingAgainBuildsAFreshField) {
    startMatch();
    dib(3).setPosition(MyVector3<double>(1, 2, 0));
    key(VK_ESCAPE);
    ASSERT_EQ(app().currentInterface, app().gameMenuInterface.get());
    // Calls the exit button's callback directly, as a click on it would.
    app().gameMenuInterface->exitButton.clickCallback(*app().gameMenuInterface);
    EXPECT_EQ(app().currentInterface, app().mainMenuInterface.get());
    EXPECT_EQ(app().gameScene, nullptr);
    EXPECT_NE(app().menuScene, nullptr);
    EXPECT_EQ(app().currentScene, app().menuScene);
    // FFmpeg comes with the intro, not with the program.
    EXPECT_FALSE(ffmpegBeforeLoading);
    EXPECT_TRUE(mapped("libavcodec"));
    startMatch();
    // The piece moved before leaving is back at its loaded position, so the new match did not keep
    // the old world.
    EXPECT_EQ(dib(3).mpos.x, loadedWorld(app()).dibs[3].mpos.x);
    EXPECT_NE(dib(3).mpos.x, 1.0);
}

// A run directory whose Data/ is the real one but for the playgrounds folder.
class BrokenDataDir {
public:
    // Makes a per-process folder whose Data holds a symlink for every real entry except
    // playgrounds, whose default.form gets the given text, then makes that folder the current
    // directory.
    explicit BrokenDataDir(const std::string& formText) {
        root_ = fs::temp_directory_path() / ("zf_broken_" + std::to_string(::getpid()));
        // Clears a leftover tree from an earlier run of the same process id.
        fs::remove_all(root_);
        fs::create_directories(root_ / "Data" / "playgrounds");
        for (const auto& e : fs::directory_iterator(old_ / "Data"))
            if (e.path().filename() != "playgrounds")
                fs::create_symlink(e.path(), root_ / "Data" / e.path().filename());
        std::ofstream(root_ / "Data" / "playgrounds" / "default.form") << formText;
        // From here on, relative paths such as Data/playgrounds resolve inside the new folder.
        fs::current_path(root_);
    }
    ~BrokenDataDir() {
        // Back to the old directory first, then the tree goes; removal deletes the symlinks, not
        // what they point to.
        fs::current_path(old_);
        fs::remove_all(root_);
    }

private:
    // Initialised before the constructor body runs, so it holds the directory from before the
    // change.
    fs::path old_ = fs::current_path();
    fs::path root_;
};

TEST_F(GameFlow, ABrokenFieldFileLeavesThePlayerOnTheMainMenu) {
    // An empty file, a count far beyond any field, and bytes that are not text.
    for (const char* text : {"", "width=900\nheight=1200\ncount=4000000000\n", "\x01\x02garbage\xff"}) {
        BrokenDataDir dir(text);
        // Starting fails and the player stays on the menu with no game scene.
        EXPECT_FALSE(startTraining(app()));
        EXPECT_EQ(app().currentInterface, app().mainMenuInterface.get());
        EXPECT_EQ(app().gameScene, nullptr);
        // A frame after the failure must run without trouble.
        pass(); // and the menu still runs
    }
}

} // namespace

// A network match's set-up: the player drags own pieces with the mouse; a piece
// follows the pointer only over places it may take, and letting go leaves it
// there, unselected, with nothing kicked.
TEST_F(GameFlow, SetUpDragMovesAnOwnPieceOnlyWhereItMayStand) {
    startMatch();
    // Switches the training match into the online set-up, where pieces are placed and not kicked.
    app().gameScene->setState(GameScene::ONLINE);
    std::vector<int> kicks;
    // The first callback allows positions with x from 30 to 870 and y from 30 up to 600, the own
    // half; the second records every kick that would be sent.
    app().gameScene->setNetwork(
        [](int, const MyVector3<double>& p) { return p.x >= 30 && p.x <= 870 && p.y >= 30 && p.y < 600; },
        [&kicks](int piece, const MyVector3<double>&) {
            kicks.push_back(piece);
            return true;
        });
    int x = 0, y = 0;
    ASSERT_TRUE(screenOf(1, x, y)) << "the attacker is in view";
    const MyVector3<double> start = dib(1).mpos;
    mouseTo(x, y);
    pass();
    // Only the press: the button stays down, so the moves below drag.
    send(WM_LBUTTONDOWN, 0, makeLParam(x, y));
    ASSERT_EQ(app().gameScene->force().selectedIndex, 1) << "the press picks the piece under the pointer";

    // Sideways on the own half: the piece follows.
    for (int k = 1; k <= 5; ++k) {
        // Five moves of 20 pixels to the left, each followed by a frame.
        mouseTo(x - 20 * k, y);
        pass();
    }
    const MyVector3<double> aside = dib(1).mpos;
    // 100 pixels on screen must come to more than 30 units on the field.
    EXPECT_LT(aside.x, start.x - 30.0);
    EXPECT_NEAR(aside.y, start.y, 30.0);

    // On towards the rival's goal: it stops at the last place on its own half.
    double furthest = aside.y;
    // Forty steps of 8 pixels upwards, 320 pixels in all, push towards the rival's half.
    for (int k = 1; k <= 40; ++k) {
        mouseTo(x - 100, y - 8 * k);
        pass();
        ASSERT_LT(dib(1).mpos.y, 600.0) << "crossed the half-way line at step " << k;
        furthest = std::max(furthest, dib(1).mpos.y);
    }
    EXPECT_GT(furthest, aside.y + 50.0) << "it went forward until the line";
    // Once a position is refused the piece stays where it last stood, so its final y is the
    // highest it reached.
    EXPECT_EQ(dib(1).mpos.y, furthest) << "and stays at its last allowed place";

    const MyVector3<double> placed = dib(1).mpos;
    // Released at the pointer's last position.
    send(WM_LBUTTONUP, 0, makeLParam(x - 100, y - 320));
    EXPECT_EQ(app().gameScene->force().selectedIndex, -1);
    EXPECT_FALSE(dib(1).selected) << "no selection ring once let go";
    // A move without the button must not carry the piece.
    mouseTo(x, y);
    pass();
    EXPECT_EQ(dib(1).mpos.x, placed.x) << "without the button the piece stays";
    EXPECT_EQ(dib(1).vel.length(), 0.0);
    EXPECT_TRUE(kicks.empty()) << "placing sends no kick";
}

// The lobby's chat shows the newest line as lines come in.
TEST_F(GameFlow, TheLobbyChatFollowsTheNewestLine) {
    MultiplayerMenuInterface& lobby = screens::multiplayer(app());
    lobby.activate();
    IList& chat = lobby.chat;
    // Empties the chat and scrolls it to the top, so the count starts from zero.
    chat.items.lines.clear();
    chat.first = 0;
    ASSERT_GT(chat.visibleCount, 0);
    for (int i = 0; i < chat.visibleCount + 3; ++i)
        chat.addItem("line " + std::to_string(i), nullptr);
    const int last = chat.count() - 1;
    EXPECT_GE(last, chat.first);
    EXPECT_LT(last, chat.first + chat.visibleCount) << "the newest line is in view";
    EXPECT_TRUE(chat.upButton.enabled) << "the older lines are a scroll away";
    // Emptied again for the tests after this one.
    chat.items.lines.clear();
    chat.first = 0;
    app().mainMenuInterface->activate();
}

namespace {

// A short recorded match as the server writes one: a few kicks, keyframes.
std::string writeRecord() {
    // Paths relative to the current directory, which holds the game's Data folder.
    const std::string form = "Data/playgrounds/default.form", arr = "Data/arrangements/default.arr";
    World kickOff;
    kickOff.loadForm(form.c_str());
    kickOff.loadArrangement(arr.c_str());
    record::Header h;
    // The header carries hashes of the field and formation files.
    record::hashFile(form, h.formHash);
    record::hashFile(arr, h.arrangementHash);
    h.hostName = "ann";
    h.guestName = "bob";
    // Start positions of pieces 0 to 9, taken from the loaded field.
    for (uint32_t i = 0; i < 10; ++i)
        h.pieces.push_back({i, kickOff.dibs[i].mpos.x, kickOff.dibs[i].mpos.y});
    // One file per process id, so parallel runs do not clash.
    const std::string path =
        (fs::temp_directory_path() / ("gl_game_replay_" + std::to_string(::getpid()) + ".zfr")).string();
    record::Writer w;
    std::string error;
    // An empty path tells the caller that writing failed.
    if (!w.open(path, h, error))
        return std::string();
    // The match is played alongside the writer, so the keyframes hold the positions the recorded
    // kicks produce.
    Match m(kickOff, networkSetup());
    m.start();
    // Each row is time, piece, then the kick's x and y.
    const double kicks[][4] = {{1.0, 5, 100, 0}, {2.0, 0, 0, 500}, {5.5, 8, 50, -200}, {6.0, 3, 0, 300}};
    for (const auto& k : kicks) {
        m.kickAt(k[0], static_cast<int>(k[1]), MyVector3<double>(k[2], k[3], 0));
        w.kick(k[0], static_cast<uint32_t>(k[1]), k[2], k[3]);
    }
    // Keyframes at 5 s and 10 s; at 15 the loop stops.
    for (double t = 5; t < 12; t += 5) {
        m.advanceTo(t);
        m.takeEvents();
        w.keyframe(t, record::piecesOf(m.world()));
    }
    w.end(12.0, 1, "time", 0, 0);
    return path;
}

} // namespace

TEST_F(GameFlow, TheReplayViewerPlaysPausesSeeksChangesSpeedAndGoesBack) {
    const std::string path = writeRecord();
    ASSERT_FALSE(path.empty());
    ReplayInterface& viewer = screens::replay(app());
    std::string error;
    // The main menu is passed as the screen to return to on Escape.
    ASSERT_TRUE(viewer.openRecord(path, app().mainMenuInterface.get(), error)) << error;
    ASSERT_EQ(app().currentInterface, &viewer);
    ASSERT_NE(app().gameScene, nullptr);
    EXPECT_EQ(app().currentScene, app().gameScene);
    EXPECT_EQ(viewer.duration(), 12.0);
    EXPECT_TRUE(viewer.playing());
    EXPECT_EQ(viewer.speed(), 1.0);

    // Playing: the clock moves with the frames.
    for (int i = 0; i < 10; ++i)
        pass();
    // Ten passes, 0.2 s at speed 1, must move the replay clock.
    const double played = viewer.time();
    EXPECT_GT(played, 0.0);
    // Space pauses: frames no longer move it.
    key(VK_SPACE);
    EXPECT_FALSE(viewer.playing());
    const double paused = viewer.time();
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(viewer.time(), paused);

    // A click at the middle of the time bar jumps there; the scene shows the
    // match of that moment, to the last bit.
    const IRect bar = viewer.timeEmpty.rect;
    // The middle of a 12 s bar is 6 s.
    click(bar.left + bar.width / 2, bar.top + bar.height / 2);
    pass();
    // Allowance of two pixels' worth of time: with a 300 pixel bar, 0.08 s.
    EXPECT_NEAR(viewer.time(), 6.0, 12.0 / bar.width * 2);
    // A separate player sought to the same moment must give bit-identical positions.
    ReplayPlayer straight;
    ASSERT_TRUE(straight.open(path, "Data/playgrounds/default.form", "Data/arrangements/default.arr", error))
        << error;
    straight.seek(viewer.time());
    const std::vector<Piece>& shown = app().gameScene->match().world().dibs;
    ASSERT_EQ(shown.size(), straight.world().dibs.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].mpos.x, straight.world().dibs[i].mpos.x) << i;
        EXPECT_EQ(shown[i].mpos.y, straight.world().dibs[i].mpos.y) << i;
    }

    // Faster twice: 4x, the fastest; Faster is then disabled. Slower four times: 0.25x.
    click(viewer.faster.rect.left + 5, viewer.faster.rect.top + 5);
    pass();
    click(viewer.faster.rect.left + 5, viewer.faster.rect.top + 5);
    pass();
    EXPECT_EQ(viewer.speed(), 4.0);
    EXPECT_FALSE(viewer.faster.enabled);
    // Four halvings from 4 give 2, 1, 0.5, 0.25, the slowest, after which Slower is disabled.
    for (int i = 0; i < 4; ++i) {
        click(viewer.slower.rect.left + 5, viewer.slower.rect.top + 5);
        pass();
    }
    EXPECT_EQ(viewer.speed(), 0.25);
    EXPECT_FALSE(viewer.slower.enabled);

    // Escape: back where it came from, the game scene gone.
    key(VK_ESCAPE);
    EXPECT_EQ(app().currentInterface, app().mainMenuInterface.get());
    EXPECT_EQ(app().gameScene, nullptr);
    EXPECT_EQ(app().currentScene, app().menuScene);

    // A file that is no record is refused with the reason, and nothing changes.
    const std::string bad = path + ".bad";
    // A file that is not a record must be refused with the reason, and the current screen left as
    // it was.
    std::ofstream(bad) << "no record here";
    EXPECT_FALSE(viewer.openRecord(bad, app().mainMenuInterface.get(), error));
    EXPECT_NE(error.find("not a ZelvikFootball match record"), std::string::npos) << error;
    EXPECT_EQ(app().currentInterface, app().mainMenuInterface.get());
    ::unlink(bad.c_str());
    ::unlink(path.c_str());
}

// ---- Options, How to play, F1 ----

void clickWidget(const IObject& w) {
    // Clicks the middle of the widget's rectangle on screen.
    click(w.rect.left + w.rect.width / 2, w.rect.top + w.rect.height / 2);
}

// Replaces an edit box's text the way the player would: click, End, erase, type.
void typeInto(IEdit& edit, const std::string& text) {
    // The click puts focus in the box and End moves the caret to the end.
    clickWidget(edit);
    key(VK_END);
    // One backspace per character of the current text, then the new text one character at a time.
    for (size_t i = edit.text().size(); i > 0; --i)
        send(WM_CHAR, 8);
    for (unsigned char c : text)
        send(WM_CHAR, c);
}

std::string fileText(const std::string& path) {
    // Binary mode, so the text is compared byte for byte with what was written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opens the Options screen with a temporary settings file in place of the real one, and puts back
// the window's size and settings afterwards.
class OptionsScreen : public GameFlow {
protected:
    void SetUp() override {
        // The base SetUp may skip or fail; nothing further is prepared then.
        GameFlow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        path =
            (fs::temp_directory_path() / ("gl_game_options_" + std::to_string(getpid()) + ".ini")).string();
        // Writes the original text, which the tests later compare byte for byte.
        std::ofstream(path, std::ios::binary) << original;
        // A copy of the settings in use, for comparisons and for TearDown.
        saved = appWindow;
        // Through the carousel, as the player gets there.
        MainMenuInterface::currentItem = 4;
        app().mainMenuInterface->activate();
        key(VK_RETURN);
        ASSERT_NE(app().currentInterface, static_cast<Interface*>(app().mainMenuInterface.get()));
        options = &screens::options(app());
        ASSERT_EQ(app().currentInterface, static_cast<Interface*>(options));
        // Apply writes the temporary file, never the real config.
        options->settingsPath = path;
        pass();
    }
    void TearDown() override {
        if (!GameEnvironment::ready)
            return;
        // Back to the size and settings every other test expects.
        if (appWindow.width != 800 || appWindow.height != 600) {
            // Resizing takes frames to arrive; up to 400 passes are allowed.
            setWindowClientSize(appWindow, 800, 600);
            passUntil([] { return appWindow.width == 800 && appWindow.height == 600; }, 400);
        }
        // The form's settings go back to their saved values.
        applyForm(appWindow, formValues(saved));
        // Vertical sync is applied to the GL context separately, and only when it changed.
        if (appWindow.vertSync != saved.vertSync)
            setSwapInterval(saved.vertSync ? 1 : 0);
        if (app().mainMenuInterface)
            app().mainMenuInterface->activate();
        // The temporary settings file is removed.
        std::remove(path.c_str());
    }
    // A comment line, a key the game does not know and a port, all of which must survive a save.
    const std::string original =
        "# my notes stay\nwidth = 800\nheight = 600\nmyOwnKey = 42\nserverPort = 9999\n";
    std::string path;
    AppWindow saved;
    OptionsMenuInterface* options = nullptr;
};

TEST_F(OptionsScreen, ShowsTheSettingsInUseAndEscapeLeavesWithoutSaving) {
    EXPECT_EQ(options->widthEdit.text(), std::to_string(appWindow.width));
    EXPECT_EQ(options->portEdit.text(), appWindow.serverPort);
    EXPECT_EQ(options->musicEdit.text(), std::to_string(appWindow.musicVolume));
    typeInto(options->musicEdit, "12");
    // A changed light setting that Escape must also discard.
    clickWidget(options->lightButton);
    EXPECT_EQ(options->musicEdit.text(), "12");
    key(VK_ESCAPE);
    EXPECT_EQ(app().currentInterface, static_cast<Interface*>(app().mainMenuInterface.get()));
    EXPECT_EQ(fileText(path), original) << "Escape saves nothing";
    EXPECT_EQ(appWindow.musicVolume, saved.musicVolume);
    EXPECT_EQ(appWindow.lightOptions, saved.lightOptions);
    // Opened again, the screen shows the settings in use, not the abandoned edit.
    options->activate();
    EXPECT_EQ(options->musicEdit.text(), std::to_string(saved.musicVolume));
}

TEST_F(OptionsScreen, HasAWidgetForEverySettingOfTheFormAndShowsItUnchanged) {
    std::set<std::string> shown;
    for (const OptionsMenuInterface::Shown& s : OptionsMenuInterface::shownSettings())
        shown.insert(s.key);
    // Compared as sets: each form key has a widget, and no widget shows a key outside the form.
    EXPECT_EQ(shown, std::set<std::string>(formKeys().begin(), formKeys().end()));
    // Opened and read back without a touch, the screen holds what is in use.
    EXPECT_EQ(options->shownValues(), formValues(appWindow));
    // An empty reason from checkForm means every value passes.
    EXPECT_EQ(checkForm(options->shownValues()), "");
}

TEST_F(OptionsScreen, ApplySavesKeepsOtherLinesAndResizesTheWindowAtOnce) {
    typeInto(options->widthEdit, "1024");
    typeInto(options->heightEdit, "700");
    pass();
    // rfind with position 0 tests for a prefix: the caption starts with the new size before Apply.
    EXPECT_EQ(options->sizeButton.caption.text.rfind("1024 x 700", 0), 0u)
        << options->sizeButton.caption.text;
    typeInto(options->musicEdit, "35");
    typeInto(options->soundEdit, "80");
    typeInto(options->mouseEdit, "0.25");
    typeInto(options->portEdit, "4242");
    const int light = appWindow.lightOptions;
    clickWidget(options->lightButton);
    // Apply runs after the light was cycled once.
    clickWidget(options->applyButton);
    EXPECT_EQ(options->message(), "Saved.") << "nothing here waits for a restart";

    const std::string text = fileText(path);
    // The comment line is still the first line of the file.
    EXPECT_EQ(text.rfind("# my notes stay\n", 0), 0u) << text;
    EXPECT_NE(text.find("myOwnKey = 42\n"), std::string::npos) << text;
    Properties p;
    std::istringstream in(text);
    p.parse(in);
    ASSERT_TRUE(p.has("width") && p.has("musicVolume") && p.has("serverPort") && p.has("lightOptions"));
    EXPECT_EQ(*p.find("width"), "1024");
    EXPECT_EQ(*p.find("height"), "700");
    EXPECT_EQ(*p.find("musicVolume"), "35");
    EXPECT_EQ(*p.find("serverPort"), "4242");
    // The light setting cycles through 0, 1, 2, so one click from 2 gives 0.
    EXPECT_EQ(*p.find("lightOptions"), std::to_string((light + 1) % 3));
    // The game reads back what the screen wrote.
    AppWindow reread;
    ASSERT_TRUE(readSettings(reread, path.c_str()));
    EXPECT_EQ(reread.width, 1024);
    EXPECT_EQ(reread.soundVolume, 80);
    EXPECT_FLOAT_EQ(reread.mouseSens, 0.25f);

    // In use at once: the record, and the window's size without a restart.
    EXPECT_EQ(appWindow.musicVolume, 35);
    EXPECT_FLOAT_EQ(appWindow.mouseSens, 0.25f);
    EXPECT_EQ(appWindow.serverPort, "4242");
    EXPECT_EQ(appWindow.lightOptions, (light + 1) % 3);
    // The new size reaches the window over several frames.
    ASSERT_TRUE(passUntil([] { return appWindow.width == 1024 && appWindow.height == 700; }, 600))
        << "window " << appWindow.width << "x" << appWindow.height;
    // The screen is laid out for the new size.
    EXPECT_GT(options->applyButton.rect.right, 800 * 1024 / 1600);
    EXPECT_EQ(options->applyButton.rect.right, options->applyButton.designRect.right * 1024 / 1600);
}

TEST_F(OptionsScreen, FullScreenWaitsForARestartAndSaysSo) {
    const int before = appWindow.fullscreen;
    clickWidget(options->fullscreenButton);
    // The caption shows the new choice before Apply.
    EXPECT_EQ(options->fullscreenButton.caption.text, before ? "Off" : "On");
    clickWidget(options->applyButton);
    EXPECT_NE(options->message().find("Full screen needs a restart"), std::string::npos)
        << options->message();
    EXPECT_EQ(appWindow.fullscreen, before) << "the window stays as it is until the next start";
    AppWindow reread;
    ASSERT_TRUE(readSettings(reread, path.c_str()));
    // The file holds the new choice, 1 for on and 0 for off.
    EXPECT_EQ(reread.fullscreen, before ? 0 : 1);
}

TEST_F(OptionsScreen, BadValuesAreRefusedWithTheReasonAndNothingIsWritten) {
    struct Case {
        // A pointer to the edit box of OptionsMenuInterface that the case types into.
        IEdit OptionsMenuInterface::*edit;
        const char* value;
        const char* reason;
    } cases[] = {
        {&OptionsMenuInterface::widthEdit, "600", "width must be from 640"},
        {&OptionsMenuInterface::heightEdit, "479", "height must be from 480"},
        {&OptionsMenuInterface::portEdit, "99a9", "port must be digits only"},
        {&OptionsMenuInterface::portEdit, "70000", "port must be from 1 to 65535"},
        {&OptionsMenuInterface::musicEdit, "101", "music volume must be from 0 to 100"},
        {&OptionsMenuInterface::mouseEdit, "fast", "mouse sensitivity must be a number"},
        {&OptionsMenuInterface::serverEdit, "bad host", "server address"},
    };
    for (const Case& c : cases) {
        // Reactivating reloads every box, so each case starts from the settings in use with only
        // its own box changed.
        options->activate();
        typeInto(options->*c.edit, c.value);
        clickWidget(options->applyButton);
        // The message starts with the refusal and names the reason.
        EXPECT_EQ(options->message().rfind("Not saved: ", 0), 0u) << c.value << ": " << options->message();
        EXPECT_NE(options->message().find(c.reason), std::string::npos)
            << c.value << ": " << options->message();
        // A refused save leaves the file exactly as it was.
        EXPECT_EQ(fileText(path), original) << c.value;
        EXPECT_EQ(app().currentInterface, static_cast<Interface*>(options))
            << "the player stays to put it right";
    }
    // None of the refused values reached the settings in use.
    EXPECT_EQ(appWindow.width, 800);
    EXPECT_EQ(appWindow.serverPort, saved.serverPort);
    // The message is drawn: the label holds it while the screen is shown.
    EXPECT_EQ(options->messageLabel.text(), options->message());
}

TEST_F(OptionsScreen, AFileThatCannotBeWrittenKeepsTheOldOneAndSaysWhy) {
    // The temporary file's place is taken by a folder: the write fails.
    fs::create_directory(path + ".tmp");
    typeInto(options->musicEdit, "5");
    clickWidget(options->applyButton);
    // Removed straight after Apply, before anything is checked, so it is gone even if an
    // expectation fails.
    fs::remove(path + ".tmp");
    EXPECT_EQ(options->message().rfind("Not saved: can't write", 0), 0u) << options->message();
    EXPECT_EQ(fileText(path), original);
    // The value that was not saved is not used either.
    EXPECT_EQ(appWindow.musicVolume, saved.musicVolume) << "nothing is used that was not saved";
}

TEST_F(GameFlow, HowToPlayOpensFromTheMenuAndF1ShowsTheKeysInAMatch) {
    // Item 5 of the carousel is How to play.
    MainMenuInterface::currentItem = 5;
    app().mainMenuInterface->activate();
    key(VK_RETURN);
    ASSERT_EQ(app().currentInterface, static_cast<Interface*>(&screens::help(app())));
    EXPECT_TRUE(screens::help(app()).card.visible);
    key(VK_ESCAPE);
    EXPECT_EQ(app().currentInterface, static_cast<Interface*>(app().mainMenuInterface.get()));

    startMatch();
    GameInterface& display = screens::game(app());
    EXPECT_FALSE(display.keysCard.visible);
    key(VK_F1);
    EXPECT_TRUE(display.keysCard.visible);
    // Escape closes the open card first, without opening the pause menu.
    key(VK_ESCAPE); // closes the card first, the pause menu stays shut
    EXPECT_FALSE(display.keysCard.visible);
    EXPECT_EQ(app().currentInterface, static_cast<Interface*>(&display));
    key(VK_F1);
    // F1 toggles, so two presses leave the card closed.
    key(VK_F1);
    EXPECT_FALSE(display.keysCard.visible);
}

TEST_F(GameFlow, TheFrameRateLineShowsOnlyWhenAskedFor) {
    const bool before = appWindow.showFps;
    // Starts with the line off whatever the setting was, and restores it at the end.
    appWindow.showFps = false;
    pass();
    const std::vector<unsigned char> off = drawAndRead();
    key(VK_F12);
    EXPECT_TRUE(appWindow.showFps);
    const std::vector<unsigned char> on = drawAndRead();
    // Only the top-left corner may change: the line is drawn there.
    int corner = 0;
    const int w = appWindow.width, h = appWindow.height;
    // GL rows start at the bottom, so rows h - 24 to h - 1 are the top of the window.
    for (int y = h - 24; y < h; ++y)
        for (int x = 0; x < 160; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (off[i] != on[i] || off[i + 1] != on[i + 1] || off[i + 2] != on[i + 2])
                ++corner;
        }
    // More than 20 pixels of the corner must change when the line is shown.
    EXPECT_GT(corner, 20) << "F12 shows the frame rate";
    key(VK_F12);
    EXPECT_FALSE(appWindow.showFps);
    appWindow.showFps = before;
}

// The choice before a training match: every shipped field and formation, a
// broken file named and never offered, and the match on what was chosen.
TEST_F(GameFlow, TrainingOffersTheFieldsAndFormationsAndPlaysTheChosenOnes) {
    // A temporary Data folder per process id with three fields, three formations and one broken
    // file of each kind.
    const fs::path data = fs::temp_directory_path() / ("gl_game_data_" + std::to_string(getpid()));
    fs::create_directories(data / "playgrounds");
    fs::create_directories(data / "arrangements");
    for (const char* f : {"default", "columns", "wide"})
        fs::copy_file("Data/playgrounds/" + std::string(f) + ".form",
                      data / "playgrounds" / (std::string(f) + ".form"));
    for (const char* f : {"default", "attack", "defence"})
        fs::copy_file("Data/arrangements/" + std::string(f) + ".arr",
                      data / "arrangements" / (std::string(f) + ".arr"));
    // A field whose count does not fit and a formation file with too little in it.
    std::ofstream(data / "playgrounds" / "cracked.form") << "width=900\nheight=1200\ncount=99999\n";
    std::ofstream(data / "arrangements" / "half.arr") << "count=11\ngroup=1\n";

    MainMenuInterface::currentItem = 1;
    app().mainMenuInterface->activate();
    TrainingMenuInterface& choice = screens::training(app());
    // The choice reads from the temporary folder instead of Data.
    choice.dataDir = data.string();
    key(VK_RETURN);
    ASSERT_EQ(app().currentInterface, static_cast<Interface*>(&choice));
    // The expected order puts default first and the rest by name; broken files are left out.
    EXPECT_EQ(choice.catalog().fields, (std::vector<std::string>{"default", "columns", "wide"}));
    EXPECT_EQ(choice.catalog().formations, (std::vector<std::string>{"default", "attack", "defence"}));
    ASSERT_EQ(choice.catalog().broken.size(), 2u);
    // The broken files are named on screen.
    EXPECT_NE(choice.brokenLabel.text().find("cracked.form"), std::string::npos) << choice.brokenLabel.text();
    EXPECT_NE(choice.brokenLabel.text().find("half.arr"), std::string::npos) << choice.brokenLabel.text();

    // Clicking runs through the offered ones only, and round again.
    std::vector<std::string> seen;
    // Four clicks run default, columns, wide and back to default; the loop records the field
    // before each click.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(choice.field());
        clickWidget(choice.fieldButton);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"default", "columns", "wide", "default"}));
    // After four clicks the field is columns, so one more gives wide; one formation click moves
    // default to attack.
    clickWidget(choice.fieldButton);
    clickWidget(choice.formationButton);
    EXPECT_EQ(choice.field(), "wide");
    EXPECT_EQ(choice.formation(), "attack");
    EXPECT_NE(choice.fieldButton.caption.text.find("wide"), std::string::npos);

    clickWidget(choice.playButton);
    ASSERT_EQ(app().currentInterface, app().gameInterface.get());
    ASSERT_NE(match(), nullptr);
    const World& w = runningWorld(app());
    World attack;
    ASSERT_TRUE(attack.loadArrangement((data / "arrangements" / "attack.arr").c_str()));
    // The wide field is 1100 wide.
    EXPECT_EQ(w.table.width, 1100u);
    // The formation stands centred on the wider table.
    EXPECT_DOUBLE_EQ(w.dibs[10].mpos.x, 550.0);
    EXPECT_DOUBLE_EQ(w.dibs[1].mpos.x - w.dibs[10].mpos.x, attack.dibs[1].mpos.x - attack.dibs[10].mpos.x);
    EXPECT_DOUBLE_EQ(w.dibs[1].mpos.y, attack.dibs[1].mpos.y);

    leaveMatch(app());
    // Opened again, the choice is kept; a file gone since is no longer offered.
    fs::remove(data / "playgrounds" / "wide.form");
    choice.activate();
    // The missing field falls back to default while the kept formation stays attack.
    EXPECT_EQ(choice.field(), "default");
    EXPECT_EQ(choice.formation(), "attack");
    // Back to the real folder; the formation is stepped at most three times until it is default
    // again.
    choice.dataDir = "Data";
    choice.activate();
    for (int i = 0; i < 3 && choice.formation() != "default"; ++i)
        choice.nextFormation();
    EXPECT_EQ(choice.formation(), "default") << "the next tests play the default formation";
    fs::remove_all(data);
    app().mainMenuInterface->activate();
}

// The lobby's MAP: without a server that takes a choice it says so in the
// chat and stays; the choice screen steps through the offered fields and
// formations and Escape goes back to the lobby. The lobby shows the choice.
TEST_F(GameFlow, TheLobbysMapChoiceNeedsAServerAndStepsThroughTheFields) {
    MultiplayerMenuInterface& lobby = screens::multiplayer(app());
    lobby.activate();
    lobby.chat.items.lines.clear();
    pass();
    EXPECT_EQ(lobby.mapLabel.text(), "Map: default / default");
    // b1 is the lobby's MAP button; without a server it only writes a line in the chat.
    clickWidget(lobby.b1);
    pass();
    EXPECT_EQ(app().currentInterface, static_cast<Interface*>(&lobby)) << "no server, no choice";
    ASSERT_GT(lobby.chat.count(), 0);
    EXPECT_EQ(lobby.chat.items.lines.back().text,
              "*: This server sets up every match on the default field and formation");

    MapMenuInterface& map = screens::mapMenu(app());
    map.activate();
    pass();
    EXPECT_EQ(map.choice().field(), "default");
    EXPECT_EQ(map.choice().catalog().fields, (std::vector<std::string>{"default", "columns", "wide"}));
    // Two field clicks go from default through columns to wide; one formation click gives attack.
    clickWidget(map.fieldButton);
    clickWidget(map.fieldButton);
    clickWidget(map.formationButton);
    pass();
    EXPECT_EQ(map.choice().field(), "wide");
    EXPECT_EQ(map.choice().formation(), "attack");
    EXPECT_NE(map.fieldButton.caption.text.find("wide"), std::string::npos);
    EXPECT_TRUE(map.applyButton.enabled);
    // Escape leaves without applying, so the lobby still shows the old choice.
    key(VK_ESCAPE);
    pass();
    EXPECT_EQ(app().currentInterface, static_cast<Interface*>(&lobby));
    // Nothing was sent: the lobby still shows the default.
    EXPECT_EQ(lobby.mapLabel.text(), "Map: default / default");
    lobby.chat.items.lines.clear();
    app().mainMenuInterface->activate();
}

// Block, Unblock and Report under the players list: without a server that
// took up the community extension they do nothing, whatever is selected or
// typed; Block and Unblock share one place and only one shows; none of them
// covers another control of the lobby.
TEST_F(GameFlow, TheLobbysBlockAndReportNeedTheServersCommunityAndCoverNothing) {
    MultiplayerMenuInterface& lobby = screens::multiplayer(app());
    lobby.activate();
    lobby.chat.items.lines.clear();
    // A player is selected and a reason typed, so only the missing server keeps the controls
    // disabled.
    lobby.players.addItem("bob", nullptr);
    lobby.players.items.selected = 0;
    lobby.reportReason.setText("spam");
    pass();
    EXPECT_TRUE(lobby.block.visible);
    EXPECT_FALSE(lobby.unblock.visible);
    EXPECT_FALSE(lobby.block.enabled);
    EXPECT_FALSE(lobby.report.enabled);
    EXPECT_FALSE(lobby.reportReason.enabled);
    clickWidget(lobby.block);
    clickWidget(lobby.report);
    // Return with a reason typed sends nothing either.
    key(VK_RETURN);
    pass();
    EXPECT_EQ(lobby.chat.count(), 0) << "a disabled control says nothing and sends nothing";
    EXPECT_EQ(lobby.reportReason.text(), "spam");

    const std::pair<const char*, const IObject*> mine[] = {{"reason", &lobby.reportReason},
                                                           {"block", &lobby.block},
                                                           {"unblock", &lobby.unblock},
                                                           {"report", &lobby.report}};
    const std::pair<const char*, const IObject*> others[] = {{"map", &lobby.b1},
                                                             {"invite", &lobby.b2},
                                                             {"all", &lobby.b3},
                                                             {"accept", &lobby.b4},
                                                             {"no", &lobby.b5},
                                                             {"players", &lobby.players},
                                                             {"invitations", &lobby.invitations},
                                                             {"main menu", &lobby.b6},
                                                             {"chat", &lobby.chat},
                                                             {"chat text", &lobby.chatText},
                                                             {"send", &lobby.chatButton},
                                                             {"matches", &lobby.matches},
                                                             {"watch", &lobby.watch},
                                                             {"save replay", &lobby.saveReplay},
                                                             {"ranking", &lobby.ranking},
                                                             {"history", &lobby.history},
                                                             {"map line", &lobby.mapLabel},
                                                             {"room line", &lobby.roomLabel},
                                                             {"next room", &lobby.nextRoom},
                                                             {"ad", &lobby.ad},
                                                             {"header", &lobby.bottom}};
    // Strict comparisons, so two rectangles that only share an edge do not count as overlapping.
    auto overlap = [](const IRect& a, const IRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (const auto& m : mine) {
        const IRect& r = m.second->rect;
        // Each of the four controls lies wholly inside the window.
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= appWindow.width && r.bottom <= appWindow.height)
            << m.first << " is in the window";
        for (const auto& o : others)
            EXPECT_FALSE(overlap(r, o.second->rect)) << m.first << " covers " << o.first;
        for (const auto& n : mine) {
            // Block and Unblock share one place, so only that pair may overlap.
            const bool pair = (m.second == &lobby.block && n.second == &lobby.unblock) ||
                              (m.second == &lobby.unblock && n.second == &lobby.block);
            if (m.second != n.second && !pair) {
                EXPECT_FALSE(overlap(r, n.second->rect)) << m.first << " covers " << n.first;
            }
        }
    }
    // Same top-left corner for Block and Unblock.
    EXPECT_EQ(lobby.block.rect.left, lobby.unblock.rect.left);
    EXPECT_EQ(lobby.block.rect.top, lobby.unblock.rect.top);

    // The player, selection and reason added here are removed for later tests.
    lobby.players.items.lines.clear();
    lobby.players.items.selected = -1;
    lobby.reportReason.setText("");
    app().mainMenuInterface->activate();
}

namespace {

// A network match synchronises with the timeServer setting, or with the game
// server itself when the setting is empty.
TEST(TimeServerSetting, ComesFromTheGameSettings) {
    AppWindow settings;
    settings.serverAddr = "game.example";
    settings.serverPort = "7777";
    settings.timeServer = "";
    // An empty timeServer falls back to the game server's host and port.
    TimeServerAddress a = timeServerSetting(settings);
    EXPECT_EQ(a.host, "game.example");
    EXPECT_EQ(a.port, "7777");
    settings.timeServer = "clock.example:5000";
    // A setting written as host:port is split at the colon.
    a = timeServerSetting(settings);
    EXPECT_EQ(a.host, "clock.example");
    EXPECT_EQ(a.port, "5000");
}

} // namespace
