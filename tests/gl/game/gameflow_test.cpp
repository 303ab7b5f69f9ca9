// The game's screens and match driven in-process through the window procedure,
// as the player's input would arrive, with a real GL context.
#include "app/core/appwindow.h"
#include "app/core/globals.h"
#include "app/core/inputstate.h"
#include "app/core/log.h"
#include "app/core/properties.h"
#include "app/main/mainloop.h"
#include "game/GameInterface.h"
#include "game/GameMenuInterface.h"
#include "game/LoadingMenuInterface.h"
#include "game/LoginMenuInterface.h"
#include "game/MainMenuInterface.h"
#include "game/MultiplayerMenuInterface.h"
#include "game/ReplayInterface.h"
#include "game/screens.h"
#include "game/VideoMenuInterface.h"
#include "game/training.h"
#include "game/zelvikfootballgamescene.h"
#include "mymath/mtrans.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/replayplayer.h"
#include "record/record.h"
#include "render/videoloader.h"
#include "sim/Magic/Special.h"
#include "sim/physics.h"
#include "sim/world.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    windowProc(appWindow.window, message, wParam, lParam);
}

// One pass of the main loop with a fixed frame time.
void pass(unsigned ms = 20) {
    Message m;
    while (peekMessage(m)) {
        if (m.message == WM_QUIT) continue;
        // The tests drive the mouse themselves; real pointer events come from
        // other tests on the same display warping the shared pointer.
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP ||
            m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONUP)
            continue;
        windowProc(appWindow.window, m.message, m.wParam, m.lParam);
    }
    updateFrame(ms);
    drawFrame();
    swapBuffers(appWindow);
}

bool passUntil(const std::function<bool()>& done, int maxPasses = 600) {
    for (int i = 0; i < maxPasses && !done(); ++i) pass();
    return done();
}

void key(int vk) {
    send(WM_KEYDOWN, static_cast<std::uintptr_t>(vk));
    send(WM_KEYUP, static_cast<std::uintptr_t>(vk));
}

void mouseTo(int x, int y) { send(WM_MOUSEMOVE, 0, makeLParam(x, y)); }

void click(int x, int y) {
    mouseTo(x, y);
    pass(); // hover follows the mouse on the screen's update
    send(WM_LBUTTONDOWN, 0, makeLParam(x, y));
    send(WM_LBUTTONUP, 0, makeLParam(x, y));
}

// Whether a shared library whose file name holds this text is mapped now.
bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find('/') != std::string::npos && line.find(name) != std::string::npos) return true;
    return false;
}

bool ffmpegBeforeLoading = true;

class GameEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) return;
        mainLog.open((fs::temp_directory_path() / "gl_game_log.html").c_str());
        std::istringstream noFile("width = 800\nheight = 600\nfriction = true\n");
        appWindow = AppWindow{};
        Properties defaults;
        defaults.parse(noFile);
        const std::string cfg = (fs::temp_directory_path() / "gl_game_config.ini").string();
        std::ofstream(cfg) << "width = 800\nheight = 600\n";
        ready = readSettings(appWindow, cfg.c_str()) && registerWindowClass() && createGLWindow(appWindow) &&
                initGL() && initGame();
        ffmpegBeforeLoading = mapped("libavcodec");
        const unsigned start = getTickCount();
        Message m;
        while (ready && !appWindow.active && getTickCount() - start < 3000) {
            if (peekMessage(m)) windowProc(appWindow.window, m.message, m.wParam, m.lParam);
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void TearDown() override {
        if (ready) shutdownGL();
        platformQuit();
        mainLog.close();
    }
    static bool ready;
};
bool GameEnvironment::ready = false;
const auto* env = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

// Screen position of a piece's centre as the last frame drew it (the piece's
// transform holds the view it was drawn with).
bool screenOf(int index, int& x, int& y) {
    const MyMatrix4<float> m = matrixTransformation.projection() * gameScene->odibs()[size_t(index)]->transform;
    const float q0 = m.m[3], q1 = m.m[7], q3 = m.m[15];
    if (q3 <= 0) return false;
    x = static_cast<int>(std::lround((q0 / q3 + 1) * 0.5 * appWindow.width));
    y = static_cast<int>(std::lround((1 - q1 / q3) * 0.5 * appWindow.height));
    return x >= 0 && y >= 0 && x < appWindow.width && y < appWindow.height;
}

// Which screens existed when the main menu first showed.
struct BuiltAtStart {
    bool taken = false;
    bool mainMenu, video, login, game, pause, multiplayer;
} builtAtStart;

void noteBuiltScreens() {
    if (builtAtStart.taken) return;
    builtAtStart = {true,
                    mainMenuInterface != nullptr,
                    videoInterface != nullptr,
                    loginInterface != nullptr,
                    gameInterface != nullptr,
                    gameMenuInterface != nullptr,
                    multiplayerInterface != nullptr};
}

// One frame as the main loop draws it, read back before it is presented.
std::vector<unsigned char> drawAndRead() {
    updateFrame(0);
    drawFrame();
    std::vector<unsigned char> rgb(size_t(appWindow.width) * size_t(appWindow.height) * 3);
    glReadBuffer(GL_BACK);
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
            if (y >= h - 24 && x < 160) continue;
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
        }
    return n;
}

ZelvikfootballGameScene* match() { return dynamic_cast<ZelvikfootballGameScene*>(gameScene); }

class GameFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GameEnvironment::ready) GTEST_SKIP() << "needs an X display";
        // Every test starts on the main menu: the first one gets there through
        // the loading screen and the intro.
        if (!mainMenuInterface || currentInterface == loadingInterface || currentInterface == videoInterface) {
            ASSERT_TRUE(passUntil([] { return currentInterface == videoInterface; }, 2000));
            key(VK_ESCAPE);
        }
        noteBuiltScreens();
        if (gameScene) leaveMatch();
        if (currentInterface != mainMenuInterface) mainMenuInterface->activate();
        ASSERT_EQ(currentInterface, mainMenuInterface);
        inputState = InputState{};
    }

    void startMatch() {
        MainMenuInterface::currentItem = 1;
        mainMenuInterface->activate();
        key(VK_RETURN); // the first item is training
        ASSERT_EQ(currentInterface, gameInterface);
        ASSERT_NE(match(), nullptr);
        ASSERT_EQ(currentScene, gameScene);
        pass();
        pass();
    }

    __dib& dib(int i) { return runningWorld().dibs[static_cast<size_t>(i)]; }
};

TEST_F(GameFlow, LoadingBuildsTheMainMenuAndIntroOnlyAndEscapeSkipsTheIntro) {
    ASSERT_TRUE(builtAtStart.taken);
    EXPECT_TRUE(builtAtStart.mainMenu);
    EXPECT_TRUE(builtAtStart.video);
    EXPECT_FALSE(builtAtStart.login);
    EXPECT_FALSE(builtAtStart.game);
    EXPECT_FALSE(builtAtStart.pause);
    EXPECT_FALSE(builtAtStart.multiplayer);
    EXPECT_NE(menuScene, nullptr);
    EXPECT_EQ(currentScene, menuScene);
    // FFmpeg comes with the intro, not with the program.
    EXPECT_FALSE(ffmpegBeforeLoading);
    EXPECT_TRUE(mapped("libavcodec"));
    EXPECT_EQ(loadingInterface->step, 7);
    EXPECT_FLOAT_EQ(loadingInterface->percent, 94.0f);
}

// Each screen built on first use is whole on the first frame it shows: that
// frame matches a later one, and differs from the main menu it replaced.
TEST_F(GameFlow, EachLazilyBuiltScreenOpensCompleteOnFirstUse) {
    struct Case {
        const char* name;
        std::function<void()> forget; // back to "never used"
        std::function<void()> open;   // the player's way in
        std::function<Interface*()> expected;
    };
    auto forgetMatchScreens = [] {
        delete gameMenuInterface;
        gameMenuInterface = nullptr;
        delete gameInterface;
        gameInterface = nullptr;
    };
    const Case cases[] = {
        {"login",
         [] {
             delete loginInterface;
             loginInterface = nullptr;
         },
         [] {
             MainMenuInterface::currentItem = 2;
             mainMenuInterface->activate();
             key(VK_RETURN);
         },
         [] { return static_cast<Interface*>(loginInterface); }},
        {"in-game display", forgetMatchScreens,
         [] {
             MainMenuInterface::currentItem = 1;
             mainMenuInterface->activate();
             key(VK_RETURN);
         },
         [] { return static_cast<Interface*>(gameInterface); }},
        {"pause", forgetMatchScreens,
         [] {
             MainMenuInterface::currentItem = 1;
             mainMenuInterface->activate();
             key(VK_RETURN);
             pass();
             key(VK_ESCAPE);
         },
         [] { return static_cast<Interface*>(gameMenuInterface); }},
        {"multiplayer",
         [] {
             delete multiplayerInterface;
             multiplayerInterface = nullptr;
         },
         [] { screens::multiplayer().activate(); }, [] { return static_cast<Interface*>(multiplayerInterface); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (gameScene) leaveMatch();
        mainMenuInterface->activate();
        c.forget();
        mouseTo(2, 2); // away from every button, so that nothing is hovered
        const std::vector<unsigned char> menu = drawAndRead();
        c.open();
        ASSERT_NE(c.expected(), nullptr);
        ASSERT_EQ(currentInterface, c.expected());
        const std::vector<unsigned char> first = drawAndRead();
        drawAndRead();
        const std::vector<unsigned char> later = drawAndRead();
        const int pixels = appWindow.width * appWindow.height;
        EXPECT_LT(differingPixels(first, later), pixels / 500) << "the first frame is not the settled one";
        EXPECT_GT(differingPixels(menu, first), pixels / 50) << "the screen does not show";
    }
    if (gameScene) leaveMatch();
    // A second use finds the same screen.
    LoginMenuInterface* login = &screens::login();
    EXPECT_EQ(&screens::login(), login);
    EXPECT_EQ(&screens::pause(), gameMenuInterface);
    EXPECT_NE(gameInterface, nullptr);
}

TEST_F(GameFlow, WithoutTheVideoModuleTheIntroIsSkippedAndTheLogSaysWhy) {
    const std::string logPath = (fs::temp_directory_path() / "gl_game_nomodule_log.html").string();
    mainLog.open(logPath.c_str());
    videoloader::useModuleFile((fs::temp_directory_path() / "no-such-dir" / videoloader::moduleName).string());
    VideoMenuInterface intro;
    intro.activate();
    EXPECT_FALSE(intro.video.hasVideo());
    pass();
    EXPECT_EQ(currentInterface, mainMenuInterface);
    pass();
    videoloader::useModuleFile("");
    mainLog.close();
    mainLog.open((fs::temp_directory_path() / "gl_game_log.html").c_str());
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Video support cannot be loaded, videos are skipped"), std::string::npos);
    EXPECT_NE(log.find("no such file"), std::string::npos);
}

TEST_F(GameFlow, ArrowKeysMoveTheCarouselOneItemAtATime) {
    MainMenuInterface::currentItem = 1;
    mainMenuInterface->activate();
    key(VK_UP); // nothing above the first item
    EXPECT_EQ(MainMenuInterface::currentItem, 1);
    key(VK_DOWN);
    key(VK_DOWN); // refused while the first move animates
    EXPECT_EQ(MainMenuInterface::currentItem, 2);
    pass(); // the animation starts on the next update
    ASSERT_GE(MainMenuInterface::animationTime, 0.0f);
    ASSERT_TRUE(passUntil([] { return MainMenuInterface::animationTime < 0; }, 200));
    EXPECT_TRUE(mainMenuInterface->item2.visible);
    EXPECT_FALSE(mainMenuInterface->item1.visible);
    key(VK_UP);
    pass();
    ASSERT_TRUE(passUntil([] { return MainMenuInterface::animationTime < 0; }, 200));
    EXPECT_EQ(MainMenuInterface::currentItem, 1);
    EXPECT_TRUE(mainMenuInterface->item1.visible);
}

TEST_F(GameFlow, EnterOnTheFirstItemStartsATrainingMatch) {
    startMatch();
    EXPECT_EQ(gameScene->state(), GameScene::TRAINING);
    EXPECT_NE(physics, nullptr);
    EXPECT_EQ(menuScene, nullptr);
    EXPECT_FALSE(gameScene->cameraLocked);
    EXPECT_EQ(gameInterface->score.text(), "0 : 0");
    EXPECT_EQ(runningWorld().dibs.size(), 11u);
}

TEST_F(GameFlow, NumberKeysSelectFromThePlayersHalf) {
    startMatch();
    struct Case {
        int side, key, expected;
    } cases[] = {{1, '1', 0}, {1, '5', 4}, {2, '3', 7}, {2, '1', 5}};
    for (const Case& c : cases) {
        playerState.side = c.side;
        key(c.key);
        EXPECT_EQ(gameScene->force().selectedIndex, c.expected) << "side " << c.side << " key " << char(c.key);
        EXPECT_TRUE(dib(c.expected).selected);
    }
    key(VK_OEM_3);
    EXPECT_EQ(gameScene->force().selectedIndex, -1);
    playerState.side = 1;
}

TEST_F(GameFlow, ClickSelectsAnOwnPieceAndTheNextClickKicksIt) {
    startMatch();
    int x = 0, y = 0;
    int own = -1;
    for (int i = 0; i < 5 && own < 0; ++i)
        if (screenOf(i, x, y)) own = i;
    ASSERT_GE(own, 0) << "no own piece in view";
    click(x, y);
    ASSERT_EQ(gameScene->force().selectedIndex, own);

    // Aim well away from the piece and click again: the piece moves towards the aim.
    const MyVector3<double> before = dib(own).mpos;
    mouseTo(appWindow.width / 2, appWindow.height / 3);
    pass();
    const MyVector3<double> kickVector = gameScene->force().kickVector;
    ASSERT_GT(kickVector.length(), 1.0);
    click(appWindow.width / 2, appWindow.height / 3);
    EXPECT_NEAR(dib(own).vel.x, kickVector.x, 1e-9);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_GT((dib(own).mpos - before).length(), 1.0);

    // Space stops the selected piece.
    key(VK_SPACE);
    EXPECT_EQ(dib(own).vel.length(), 0.0);
}

TEST_F(GameFlow, AClickRightAfterAMouseMoveKicksTowardsThePointer) {
    startMatch();
    key('1');
    const int bx = appWindow.width / 2 + 60, by = appWindow.height / 3;
    mouseTo(bx, by);
    pass();
    const MyVector3<double> towardsB = gameScene->force().kickVector;
    mouseTo(appWindow.width / 2 - 120, appWindow.height / 2);
    pass();
    ASSERT_GT((gameScene->force().kickVector - towardsB).length(), 1.0);
    // No frame between the move and the click.
    mouseTo(bx, by);
    send(WM_LBUTTONDOWN, 0, makeLParam(bx, by));
    send(WM_LBUTTONUP, 0, makeLParam(bx, by));
    EXPECT_NEAR(dib(0).vel.x, towardsB.x, 1e-6);
    EXPECT_NEAR(dib(0).vel.y, towardsB.y, 1e-6);
}

TEST_F(GameFlow, ClickOnEmptyTableSelectsNothing) {
    startMatch();
    click(5, appWindow.height / 2); // the left edge: wall and sky, no piece
    EXPECT_EQ(gameScene->force().selectedIndex, -1);
}

TEST_F(GameFlow, ClickOnASpellButtonDoesNotReachTheScene) {
    startMatch();
    key('1');
    ASSERT_EQ(gameScene->force().selectedIndex, 0);
    pass();
    IButton& slow = gameInterface->slow;
    ASSERT_TRUE(slow.visible) << "a spell button shows once a piece is selected";
    const MyVector3<double> before = dib(0).vel;
    click((slow.rect.left + slow.rect.right) / 2, (slow.rect.top + slow.rect.bottom) / 2);
    EXPECT_EQ(gameScene->force().selectedIndex, 0);
    EXPECT_EQ(dib(0).vel.x, before.x);
    EXPECT_EQ(dib(0).vel.y, before.y);
}

TEST_F(GameFlow, EscapePausesAndLocksTheCameraContinueUnlocksIt) {
    startMatch();
    key('2');
    key(VK_ESCAPE);
    EXPECT_EQ(currentInterface, gameMenuInterface);
    EXPECT_TRUE(gameScene->cameraLocked);
    EXPECT_EQ(gameScene->force().selectedIndex, -1);
    key(VK_ESCAPE);
    EXPECT_EQ(currentInterface, gameInterface);
    EXPECT_FALSE(gameScene->cameraLocked);
}

TEST_F(GameFlow, AGoalAtEitherEndCountsAndResetsTheField) {
    startMatch();
    const MyVector3<double> kickOff = loadedWorld().dibs[10].mpos;
    const double length = runningWorld().table.height;
    struct Case {
        double y;
        int score1, score2;
        const char* text;
    } cases[] = {{length + 1, 1, 0, "1 : 0"}, {-1, 1, 1, "1 : 1"}, {length, 1, 1, "1 : 1"}};
    for (const Case& c : cases) {
        dib(10).setPosition(MyVector3<double>(kickOff.x, c.y, 0));
        dib(10).setVelocity(MyVector3<double>(0, 0, 0));
        physics->computeAllCollisions();
        pass();
        EXPECT_EQ(match()->score1(), c.score1) << "ball at y " << c.y;
        EXPECT_EQ(match()->score2(), c.score2) << "ball at y " << c.y;
        EXPECT_EQ(gameInterface->score.text(), c.text);
        if (c.y != length) {
            EXPECT_NEAR(dib(10).mpos.y, kickOff.y, 1e-9) << "the field is reset after a goal";
        }
    }
}

TEST_F(GameFlow, TheMatchEndsAfter1200SecondsAndRefusesKicks) {
    startMatch();
    match()->setElapsed(1199.99f);
    pass();
    pass();
    EXPECT_EQ(gameScene->state(), GameScene::ONLINE);
    key('1');
    gameScene->kick(0, MyVector3<double>(100, 0, 0));
    EXPECT_EQ(dib(0).vel.length(), 0.0);
}

TEST_F(GameFlow, LeavingAndStartingAgainBuildsAFreshField) {
    startMatch();
    dib(3).setPosition(MyVector3<double>(1, 2, 0));
    key(VK_ESCAPE);
    ASSERT_EQ(currentInterface, gameMenuInterface);
    gameMenuInterface->exitButton.clickCallback(*gameMenuInterface);
    EXPECT_EQ(currentInterface, mainMenuInterface);
    EXPECT_EQ(gameScene, nullptr);
    EXPECT_NE(menuScene, nullptr);
    EXPECT_EQ(currentScene, menuScene);
    // FFmpeg comes with the intro, not with the program.
    EXPECT_FALSE(ffmpegBeforeLoading);
    EXPECT_TRUE(mapped("libavcodec"));
    startMatch();
    EXPECT_EQ(dib(3).mpos.x, loadedWorld().dibs[3].mpos.x);
    EXPECT_NE(dib(3).mpos.x, 1.0);
}

// A run directory whose Data/ is the real one but for the playgrounds folder.
class BrokenDataDir {
public:
    explicit BrokenDataDir(const std::string& formText) {
        root_ = fs::temp_directory_path() / ("zf_broken_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Data" / "playgrounds");
        for (const auto& e : fs::directory_iterator(old_ / "Data"))
            if (e.path().filename() != "playgrounds") fs::create_symlink(e.path(), root_ / "Data" / e.path().filename());
        std::ofstream(root_ / "Data" / "playgrounds" / "default.form") << formText;
        fs::current_path(root_);
    }
    ~BrokenDataDir() {
        fs::current_path(old_);
        fs::remove_all(root_);
    }

private:
    fs::path old_ = fs::current_path();
    fs::path root_;
};

TEST_F(GameFlow, ABrokenFieldFileLeavesThePlayerOnTheMainMenu) {
    for (const char* text : {"", "width=900\nheight=1200\ncount=4000000000\n", "\x01\x02garbage\xff"}) {
        BrokenDataDir dir(text);
        EXPECT_FALSE(startTraining());
        EXPECT_EQ(currentInterface, mainMenuInterface);
        EXPECT_EQ(gameScene, nullptr);
        pass(); // and the menu still runs
    }
}

} // namespace

// A network match's set-up: the player drags own pieces with the mouse; a piece
// follows the pointer only over places it may take, and letting go leaves it
// there, unselected, with nothing kicked.
TEST_F(GameFlow, SetUpDragMovesAnOwnPieceOnlyWhereItMayStand) {
    startMatch();
    gameScene->setState(GameScene::ONLINE);
    std::vector<int> kicks;
    gameScene->setNetwork(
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
    send(WM_LBUTTONDOWN, 0, makeLParam(x, y));
    ASSERT_EQ(gameScene->force().selectedIndex, 1) << "the press picks the piece under the pointer";

    // Sideways on the own half: the piece follows.
    for (int k = 1; k <= 5; ++k) {
        mouseTo(x - 20 * k, y);
        pass();
    }
    const MyVector3<double> aside = dib(1).mpos;
    EXPECT_LT(aside.x, start.x - 30.0);
    EXPECT_NEAR(aside.y, start.y, 30.0);

    // On towards the rival's goal: it stops at the last place on its own half.
    double furthest = aside.y;
    for (int k = 1; k <= 40; ++k) {
        mouseTo(x - 100, y - 8 * k);
        pass();
        ASSERT_LT(dib(1).mpos.y, 600.0) << "crossed the half-way line at step " << k;
        furthest = std::max(furthest, dib(1).mpos.y);
    }
    EXPECT_GT(furthest, aside.y + 50.0) << "it went forward until the line";
    EXPECT_EQ(dib(1).mpos.y, furthest) << "and stays at its last allowed place";

    const MyVector3<double> placed = dib(1).mpos;
    send(WM_LBUTTONUP, 0, makeLParam(x - 100, y - 320));
    EXPECT_EQ(gameScene->force().selectedIndex, -1);
    EXPECT_FALSE(dib(1).selected) << "no selection ring once let go";
    mouseTo(x, y);
    pass();
    EXPECT_EQ(dib(1).mpos.x, placed.x) << "without the button the piece stays";
    EXPECT_EQ(dib(1).vel.length(), 0.0);
    EXPECT_TRUE(kicks.empty()) << "placing sends no kick";
}

// The lobby's chat shows the newest line as lines come in.
TEST_F(GameFlow, TheLobbyChatFollowsTheNewestLine) {
    MultiplayerMenuInterface& lobby = screens::multiplayer();
    lobby.activate();
    IList& chat = lobby.chat;
    chat.items.lines.clear();
    chat.first = 0;
    ASSERT_GT(chat.visibleCount, 0);
    for (int i = 0; i < chat.visibleCount + 3; ++i) chat.addItem("line " + std::to_string(i), nullptr);
    const int last = chat.count() - 1;
    EXPECT_GE(last, chat.first);
    EXPECT_LT(last, chat.first + chat.visibleCount) << "the newest line is in view";
    EXPECT_TRUE(chat.upButton.enabled) << "the older lines are a scroll away";
    chat.items.lines.clear();
    chat.first = 0;
    mainMenuInterface->activate();
}

namespace {

// A short recorded match as the server writes one: a few kicks, keyframes.
std::string writeRecord() {
    const std::string form = "Data/playgrounds/default.form", arr = "Data/arrangements/default.arr";
    __world kickOff;
    kickOff.loadForm(form.c_str());
    kickOff.loadArrangement(arr.c_str());
    record::Header h;
    record::hashFile(form, h.formHash);
    record::hashFile(arr, h.arrangementHash);
    h.hostName = "ann";
    h.guestName = "bob";
    for (uint32_t i = 0; i < 10; ++i) h.pieces.push_back({i, kickOff.dibs[i].mpos.x, kickOff.dibs[i].mpos.y});
    const std::string path = (fs::temp_directory_path() / ("gl_game_replay_" + std::to_string(::getpid()) + ".zfr")).string();
    record::Writer w;
    std::string error;
    if (!w.open(path, h, error)) return std::string();
    Match m(kickOff, networkSetup());
    m.start();
    const double kicks[][4] = {{1.0, 5, 100, 0}, {2.0, 0, 0, 500}, {5.5, 8, 50, -200}, {6.0, 3, 0, 300}};
    for (const auto& k : kicks) {
        m.kickAt(k[0], static_cast<int>(k[1]), MyVector3<double>(k[2], k[3], 0));
        w.kick(k[0], static_cast<uint32_t>(k[1]), k[2], k[3]);
    }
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
    ReplayInterface& viewer = screens::replay();
    std::string error;
    ASSERT_TRUE(viewer.openRecord(path, mainMenuInterface, error)) << error;
    ASSERT_EQ(currentInterface, &viewer);
    ASSERT_NE(gameScene, nullptr);
    EXPECT_EQ(currentScene, gameScene);
    EXPECT_EQ(viewer.duration(), 12.0);
    EXPECT_TRUE(viewer.playing());
    EXPECT_EQ(viewer.speed(), 1.0);

    // Playing: the clock moves with the frames.
    for (int i = 0; i < 10; ++i) pass();
    const double played = viewer.time();
    EXPECT_GT(played, 0.0);
    // Space pauses: frames no longer move it.
    key(VK_SPACE);
    EXPECT_FALSE(viewer.playing());
    const double paused = viewer.time();
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(viewer.time(), paused);

    // A click at the middle of the time bar jumps there; the scene shows the
    // match of that moment, to the last bit.
    const IRect bar = viewer.timeEmpty.rect;
    click(bar.left + bar.width / 2, bar.top + bar.height / 2);
    pass();
    EXPECT_NEAR(viewer.time(), 6.0, 12.0 / bar.width * 2);
    ReplayPlayer straight;
    ASSERT_TRUE(straight.open(path, "Data/playgrounds/default.form", "Data/arrangements/default.arr", error)) << error;
    straight.seek(viewer.time());
    const std::vector<__dib>& shown = gameScene->match().world().dibs;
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
    for (int i = 0; i < 4; ++i) {
        click(viewer.slower.rect.left + 5, viewer.slower.rect.top + 5);
        pass();
    }
    EXPECT_EQ(viewer.speed(), 0.25);
    EXPECT_FALSE(viewer.slower.enabled);

    // Escape: back where it came from, the game scene gone.
    key(VK_ESCAPE);
    EXPECT_EQ(currentInterface, mainMenuInterface);
    EXPECT_EQ(gameScene, nullptr);
    EXPECT_EQ(currentScene, menuScene);

    // A file that is no record is refused with the reason, and nothing changes.
    const std::string bad = path + ".bad";
    std::ofstream(bad) << "no record here";
    EXPECT_FALSE(viewer.openRecord(bad, mainMenuInterface, error));
    EXPECT_NE(error.find("not a ZelvikFootball match record"), std::string::npos) << error;
    EXPECT_EQ(currentInterface, mainMenuInterface);
    ::unlink(bad.c_str());
    ::unlink(path.c_str());
}
