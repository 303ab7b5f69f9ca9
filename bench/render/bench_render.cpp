// Frames of the real game, drawn by the game's own frame function in its own
// window (samples as the settings say): the match with the decoration, the
// in-game display and the cursor, the main menu and the pause menu, next to a
// frame that only clears and presents, and next to the match as the game drew it
// before (a 4-sample window, the frame copied and blurred every frame, the sky
// first, no culling, two-pass widgets, two-level texture filtering) in a second
// window of the same process.
//
// Every variant runs a batch of frames in each round, the rounds interleave the
// variants, and the medians over the rounds are reported: CPU milliseconds per
// frame of the whole process (the software renderer's threads included) and
// wall milliseconds per frame. Ratios are medians of the per-round ratios, so
// that a machine whose load changes between rounds still compares fairly.
//
// Run from the repository root under an X server:
//   bench_render [--rounds=N] [--frames=N] [--smooth] [--light=0..2] [--breakdown]
//                [--shots=DIR] [--size=WxH]
// --shots saves the match, the match as drawn before, the pause menu and the
// main menu as PNG files.
#include <GL/gl.h>
#include <GL/glu.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "app/core/properties.h"
#include "app/main/mainloop.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/loadingmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/videomenuinterface.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/matchdraw.h"
#include "render/renderpath.h"
#include "render/texture.h"
#include "scene/scene.h"

namespace fs = std::filesystem;

namespace {

// The app under test, as the program's main owns it.
App& app() {
    static App instance;
    return instance;
}

struct Options {
    int width = 800, height = 600;
    int rounds = 9;
    int frames = 20;
    bool smooth = false;
    int light = -1; // -1: as the settings say
    bool breakdown = false;
    std::string shots;
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    windowProc(app(), appWindow.window, message, wParam, lParam);
}

void key(int vk) {
    send(WM_KEYDOWN, static_cast<std::uintptr_t>(vk));
    send(WM_KEYUP, static_cast<std::uintptr_t>(vk));
}

void pump() {
    WindowMessage m;
    while (peekMessage(m))
        if (m.message != WM_QUIT)
            windowProc(app(), appWindow.window, m.message, m.wParam, m.lParam);
}

// One pass of the main loop as the game runs it, with a frame time that keeps
// the picture still.
void frame(unsigned ms = 0) {
    pump();
    updateFrame(app(), ms);
    drawFrame(app());
    swapBuffers(appWindow);
}

bool passUntil(const std::function<bool()>& done, int maxPasses) {
    for (int i = 0; i < maxPasses && !done(); ++i)
        frame(20);
    return done();
}

bool savePng(const std::string& path) {
    const int w = appWindow.width, h = appWindow.height;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = h - 1; y >= 0; --y)
        png_write_row(png, &rgb[static_cast<size_t>(y) * w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// The frame drawn but not yet presented, saved.
void shot(const Options& o, const char* name) {
    if (o.shots.empty())
        return;
    pump();
    updateFrame(app(), 0);
    drawFrame(app());
    const std::string path = o.shots + "/" + name + ".png";
    if (!savePng(path))
        std::fprintf(stderr, "bench_render: cannot write %s\n", path.c_str());
    swapBuffers(appWindow);
}

// The window the game opens, set up as the program does, and the loading screen
// played through to the main menu.
bool startGame(const Options& o) {
    const std::string cfg =
        (fs::temp_directory_path() / ("bench_render_" + std::to_string(getpid()) + ".ini")).string();
    std::ofstream(cfg) << "width = " << o.width << "\nheight = " << o.height << "\n"
                       << (o.smooth ? "smooth = true\n" : "");
    appWindow = AppWindow{};
    const bool read = readSettings(appWindow, cfg.c_str());
    fs::remove(cfg);
    if (!read || !registerWindowClass() || !createGLWindow(appWindow) || !initGL() || !initGame(app()))
        return false;
    if (o.light >= 0)
        appWindow.lightOptions = o.light;
    setSwapInterval(0);
    const unsigned start = getTickCount();
    while (!appWindow.active && getTickCount() - start < 3000) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    appWindow.active = true;
    if (!passUntil([] { return app().currentInterface == app().videoInterface.get(); }, 3000))
        return false;
    key(VK_ESCAPE); // past the intro
    return app().currentInterface == app().mainMenuInterface.get();
}

// A second window of the process with 4 samples, sharing the game's textures,
// programs and buffers, for the frame as it used to be drawn.
struct LegacyWindow {
    AppWindow window;
    bool open = false;

    bool create(AppWindow& game) {
        WindowRequest request;
        request.width = game.width;
        request.height = game.height;
        request.samples = 4;
        request.shareWithCurrent = true;
        window = game;
        window.window = window.deviceContext = window.renderingContext = nullptr;
        if (!createPlatformWindow(window, request))
            return false;
        showPlatformWindow(window);
        setSwapInterval(0);
        // The state the program sets in its own context.
        initGL();
        glViewport(0, 0, game.width, game.height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(game.width) / game.height, 0.1, 10000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        open = true;
        makeWindowCurrent(game);
        return true;
    }
};

struct Variant {
    Variant(const char* n, std::function<void()> in, std::function<void()> out, bool clear = false,
            bool old = false)
        : name(n), enter(std::move(in)), leave(std::move(out)), clearOnly(clear), legacyWindow(old) {}
    const char* name;
    std::function<void()> enter; // sets the screen and the render path
    std::function<void()> leave;
    bool clearOnly;
    bool legacyWindow;
    std::vector<double> cpu, wall;
};

AppWindow gameWindow;
LegacyWindow legacy;

void useWindow(bool old) {
    AppWindow& w = old ? legacy.window : gameWindow;
    makeWindowCurrent(w);
    appWindow.window = w.window;
    appWindow.deviceContext = w.deviceContext;
    appWindow.renderingContext = w.renderingContext;
}

void setLegacy(bool on) {
    screenTexture.always = on;
    renderPath.frontToBack = !on;
    renderPath.cullBackFaces = !on;
    renderPath.onePassWidgets = !on;
    renderPath.mipmapFilter = on ? RenderPath::kTwoLevels : RenderPath().mipmapFilter;
    applyMipmapFilter();
}

void runBatch(Variant& v, int frames) {
    useWindow(v.legacyWindow);
    v.enter();
    frame(); // settle: the first frame after a switch may build state
    glFinish();
    const double c0 = processCpuMs(), w0 = wallMs();
    for (int i = 0; i < frames; ++i) {
        if (v.clearOnly) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            swapBuffers(appWindow);
        } else {
            frame();
        }
    }
    glFinish();
    v.cpu.push_back((processCpuMs() - c0) / frames);
    v.wall.push_back((wallMs() - w0) / frames);
    v.leave();
    useWindow(false);
}

double loadAverage() {
    double l = 0;
    std::ifstream("/proc/loadavg") >> l;
    return l;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* prefix) { return a.compare(0, std::strlen(prefix), prefix) == 0; };
        if (value("--rounds="))
            o.rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (value("--frames="))
            o.frames = std::max(1, std::atoi(a.c_str() + 9));
        else if (a == "--smooth")
            o.smooth = true;
        else if (value("--light="))
            o.light = std::clamp(std::atoi(a.c_str() + 8), 0, 2);
        else if (a == "--breakdown")
            o.breakdown = true;
        else if (value("--shots="))
            o.shots = a.substr(8);
        else if (value("--size=") && std::sscanf(a.c_str() + 7, "%dx%d", &o.width, &o.height) == 2 &&
                 o.width > 0 && o.height > 0) {
        } else {
            std::fprintf(
                stderr,
                "usage: bench_render [--rounds=N] [--frames=N] [--smooth] [--light=0..2] [--breakdown] "
                "[--shots=DIR] [--size=WxH]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_render: needs an X display (DISPLAY)\n");
        return 77;
    }
    mainLog.open(
        (fs::temp_directory_path() / ("bench_render_log_" + std::to_string(getpid()) + ".html")).c_str());
    if (!o.shots.empty())
        fs::create_directories(o.shots);
    if (!startGame(o)) {
        std::fprintf(stderr, "bench_render: the game did not reach its main menu (see the log)\n");
        return 1;
    }
    gameWindow = appWindow;
    const bool haveLegacy = legacy.create(gameWindow);
    if (!haveLegacy)
        std::fprintf(stderr, "bench_render: no 4-sample window; the old frame is not measured\n");

    // The match: training, piece 1 selected, the pointer ahead of it so that the
    // kick arrow shows.
    MainMenuInterface::currentItem = 1;
    app().mainMenuInterface->activate();
    key(VK_RETURN);
    if (app().currentInterface != app().gameInterface.get() || !app().gameScene) {
        std::fprintf(stderr, "bench_render: the training match did not start\n");
        return 1;
    }
    key('1');
    send(WM_MOUSEMOVE, 0, makeLParam(appWindow.width / 2, appWindow.height / 3));
    for (int i = 0; i < 3; ++i)
        frame(); // the arrow and the hover mark follow the pointer
    Scene* match = app().currentScene;

    shot(o, "match");
    if (haveLegacy) {
        useWindow(true);
        setLegacy(true);
        shot(o, "match-before");
        setLegacy(false);
        useWindow(false);
    }
    key(VK_ESCAPE);
    shot(o, "pause-menu");
    app().gameInterface->activate();

    auto none = [] {};
    auto toMatch = [] { app().gameInterface->activate(); };
    auto toPause = [] { app().gameMenuInterface->activate(); };
    std::vector<Variant> variants;
    variants.emplace_back("clear and present", none, none, true);
    variants.emplace_back("match", toMatch, none);
    variants.emplace_back("pause menu", toPause, toMatch);
    if (haveLegacy) {
        variants.emplace_back(
            "match as drawn before",
            [] {
                app().gameInterface->activate();
                setLegacy(true);
            },
            [] { setLegacy(false); }, false, true);
    }
    if (o.breakdown) {
        variants.emplace_back(
            "  with the pass every frame", [] { screenTexture.always = true; },
            [] { screenTexture.always = false; });
        variants.emplace_back(
            "  with the sky first", [] { renderPath.frontToBack = false; },
            [] { renderPath.frontToBack = true; });
        variants.emplace_back(
            "  without culling", [] { renderPath.cullBackFaces = false; },
            [] { renderPath.cullBackFaces = true; });
        variants.emplace_back(
            "  with two-pass widgets", [] { renderPath.onePassWidgets = false; },
            [] { renderPath.onePassWidgets = true; });
        variants.emplace_back(
            "  with two-level filtering",
            [] {
                renderPath.mipmapFilter = RenderPath::kTwoLevels;
                applyMipmapFilter();
            },
            [] {
                renderPath.mipmapFilter = RenderPath().mipmapFilter;
                applyMipmapFilter();
            });
        if (haveLegacy)
            variants.emplace_back("  in a 4-sample window", none, none, false, true);
        static Interface* display = nullptr;
        variants.emplace_back(
            "  the scene without the display",
            [] {
                display = app().currentInterface;
                app().currentInterface = nullptr;
            },
            [] { app().currentInterface = display; });
        variants.emplace_back(
            "  the display without the scene", [] { app().currentScene = nullptr; }, none);
    }
    const size_t matchVariants = variants.size();

    for (int round = 0; round < o.rounds; ++round) {
        // A different order every round, so that no variant always follows another.
        for (size_t k = 0; k < matchVariants; ++k) {
            Variant& v = variants[(k + static_cast<size_t>(round)) % matchVariants];
            app().currentScene = match;
            runBatch(v, o.frames);
        }
    }

    // The main menu last: leaving the match deletes its scene.
    app().gameMenuInterface->activate();
    app().gameMenuInterface->exitButton.clickCallback(*app().gameMenuInterface);
    frame();
    if (app().currentInterface != app().mainMenuInterface.get())
        app().mainMenuInterface->activate();
    shot(o, "main-menu");
    Variant menu{"main menu", none, none};
    Variant clear{"clear and present (menu rounds)", none, none, true};
    for (int round = 0; round < o.rounds; ++round) {
        runBatch(round % 2 ? clear : menu, o.frames);
        runBatch(round % 2 ? menu : clear, o.frames);
    }

    std::printf("bench_render: %dx%d, smooth %s (%d samples), lightOptions %d, %d rounds of %d frames, "
                "load average %.2f on %u cores\n",
                appWindow.width, appWindow.height, appWindow.smooth ? "on" : "off", currentSamples(),
                appWindow.lightOptions, o.rounds, o.frames, loadAverage(),
                std::thread::hardware_concurrency());
    std::printf("%-36s %12s %12s %12s %14s\n", "frame", "CPU ms", "wall ms", "x clear", "x before");
    auto row = [&](const Variant& v, const Variant& base, const Variant* before) {
        std::vector<double> toBase, toBefore;
        for (size_t i = 0; i < v.cpu.size() && i < base.cpu.size(); ++i)
            toBase.push_back(v.cpu[i] / base.cpu[i]);
        if (before)
            for (size_t i = 0; i < v.cpu.size() && i < before->cpu.size(); ++i)
                toBefore.push_back(v.cpu[i] / before->cpu[i]);
        char ratio[32] = "";
        if (before)
            std::snprintf(ratio, sizeof ratio, "%.3f", median(toBefore));
        std::printf("%-36s %12.2f %12.2f %12.2f %14s\n", v.name, median(v.cpu), median(v.wall),
                    median(toBase), ratio);
    };
    const Variant* before = haveLegacy ? &variants[3] : nullptr;
    for (size_t i = 0; i < matchVariants; ++i)
        row(variants[i], variants[0], i == 1 || i >= 4 ? before : nullptr);
    row(menu, clear, nullptr);
    row(clear, clear, nullptr);
    std::printf("load average after the run %.2f\n", loadAverage());

    if (haveLegacy)
        destroyPlatformWindow(legacy.window);
    appWindow = gameWindow;
    shutdownGL();
    platformQuit();
    mainLog.close();
    return 0;
}
