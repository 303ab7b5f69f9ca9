// Start-up of the game to its main menu, stage by stage, as the program runs
// it: settings, window and context, OpenGL state, game set-up (shaders, the
// loading screen), each pass of the loading screen, the intro opened, Escape,
// and the first frame of the main menu. The loading screen's deliberate fade is
// stepped over in one pass. Prints wall and process CPU milliseconds per stage
// and the time from exec to main (the dynamic linker's share). After the total:
// the video module's load, which overlaps the fade in the game; the first use of each screen that is built
// when first needed (build plus its first frame); the shared libraries mapped at main and at the menu.
//
//   bench_startup [--runs=N]     (every run is a fresh process: it starts itself)
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "app/main/mainloop.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/loadingmenuinterface.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/screens.h"
#include "game/screens/videomenuinterface.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/videoloader.h"

namespace fs = std::filesystem;

namespace {

// The app under test, as the program's main owns it.
App& app() {
    static App instance;
    return instance;
}

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds from the exec of this process to now (10 ms resolution).
double sinceExecMs() {
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime * 1e3 - std::stod(field) * 1e3 / sysconf(_SC_CLK_TCK);
}

// Shared objects mapped into this process now.
int loadedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> paths;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != std::string::npos)
            paths.insert(path);
    }
    return static_cast<int>(paths.size());
}

struct Stage {
    std::string name;
    double wall, cpu;
};

std::vector<Stage> stages;
Stage fadeStage;
double lastWall = 0, lastCpu = 0;

void mark(const std::string& name) {
    const double w = wallMs(), c = cpuMs();
    stages.push_back({name, w - lastWall, c - lastCpu});
    lastWall = w;
    lastCpu = c;
}

void pump() {
    WindowMessage m;
    while (peekMessage(m))
        if (m.message != WM_QUIT)
            windowProc(app(), appWindow.window, m.message, m.wParam, m.lParam);
}

void pass(unsigned ms) {
    pump();
    updateFrame(app(), ms);
    drawFrame(app());
    swapBuffers(appWindow);
}

// One start, in this process; prints "stage wall cpu" lines.
int runOnce() {
    const double exec = sinceExecMs();
    const int librariesAtMain = loadedLibraries();
    lastWall = wallMs();
    lastCpu = cpuMs();
    mainLog.open(
        (fs::temp_directory_path() / ("bench_startup_log_" + std::to_string(getpid()) + ".html")).c_str());
    const std::string cfg =
        (fs::temp_directory_path() / ("bench_startup_" + std::to_string(getpid()) + ".ini")).string();
    std::ofstream(cfg) << "width = 800\nheight = 600\n";
    appWindow = AppWindow{};
    const bool read = readSettings(appWindow, cfg.c_str());
    fs::remove(cfg);
    if (!read || !registerWindowClass())
        return 1;
    mark("settings, video system");
    if (!createGLWindow(appWindow))
        return 1;
    mark("window and OpenGL context");
    if (!initGL())
        return 1;
    mark("OpenGL state, debug font");
    if (!initGame(app()))
        return 1;
    mark("game set-up: shaders, loading screen");
    appWindow.active = true;
    pass(0);
    mark("first frame");
    int step = app().loadingInterface->step;
    for (int guard = 0; guard < 20 && app().currentInterface == app().loadingInterface.get() &&
                        app().loadingInterface->step < 7;
         ++guard) {
        pass(0);
        mark("loading pass " + std::to_string(step));
        step = app().loadingInterface->step;
    }
    // In the game the video module loads on another thread during the 2.5 s
    // fade; here the fade takes no time, so the load is timed apart and left
    // out of the total.
    videoloader::api();
    mark("+during the fade: video module loaded");
    fadeStage = stages.back();
    stages.pop_back();
    // The deliberate fade, stepped over in one pass; the intro opens.
    pass(3000);
    mark("fade ends, intro opens");
    if (app().currentInterface != app().videoInterface.get())
        return 1;
    pass(0);
    mark("first intro frame");
    windowProc(app(), appWindow.window, WM_KEYDOWN, VK_ESCAPE, 0);
    pass(0);
    mark("Escape, first main menu frame");
    glFinish();
    if (app().currentInterface != app().mainMenuInterface.get())
        return 1;
    const int librariesAtMenu = loadedLibraries();
    std::printf("exec to main|%.1f|0\n", exec);
    for (const Stage& s : stages)
        std::printf("%s|%.1f|%.1f\n", s.name.c_str(), s.wall, s.cpu);

    // Not part of the start-up: what the first use of a screen built on demand costs.
    stages.clear();
    mark("");
    stages.clear();
    screens::login(app()).activate();
    pass(0);
    mark("login screen");
    screens::multiplayer(app()).activate();
    pass(0);
    mark("multiplayer screen");
    screens::game(app()).activate();
    pass(0);
    mark("in-game display and pause screen");
    glFinish();
    std::printf("%s|%.1f|%.1f\n", fadeStage.name.c_str(), fadeStage.wall, fadeStage.cpu);
    for (const Stage& s : stages)
        std::printf("+first use: %s|%.1f|%.1f\n", s.name.c_str(), s.wall, s.cpu);
    std::printf("#shared libraries mapped at main|%d|0\n", librariesAtMain);
    std::printf("#shared libraries mapped at the main menu|%d|0\n", librariesAtMenu);
    std::fflush(stdout);
    // Straight out: the figures are taken, and shutdown is not start-up.
    std::_Exit(0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0)
            return runOnce();
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else {
            std::fprintf(stderr, "usage: bench_startup [--runs=N]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: needs an X display (DISPLAY)\n");
        return 77;
    }
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> wall, cpu;
    std::vector<double> totals, totalCpu;
    for (int r = 0; r < runs; ++r) {
        const std::string command = "'" + std::string(argv[0]) + "' --once 2>/dev/null";
        FILE* child = popen(command.c_str(), "r");
        if (!child)
            return 1;
        char line[512];
        double total = 0, totalC = 0;
        bool any = false;
        while (std::fgets(line, sizeof line, child)) {
            std::string s(line);
            const size_t a = s.find('|'), b = s.find('|', a + 1);
            if (a == std::string::npos || b == std::string::npos)
                continue;
            const std::string name = s.substr(0, a);
            const double w = std::atof(s.c_str() + a + 1), c = std::atof(s.c_str() + b + 1);
            if (!wall.count(name))
                order.push_back(name);
            wall[name].push_back(w);
            cpu[name].push_back(c);
            if (name[0] == '+' || name[0] == '#')
                continue; // after the menu: not in the total
            total += w;
            totalC += c;
            any = true;
        }
        if (pclose(child) != 0 || !any) {
            std::fprintf(stderr, "bench_startup: run %d did not reach the main menu\n", r + 1);
            return 1;
        }
        totals.push_back(total);
        totalCpu.push_back(totalC);
    }
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("bench_startup: start to the main menu, intro skipped, fade left out; medians of %d runs; "
                "load average %.2f\n",
                runs, load);
    std::printf("%-44s %10s %10s\n", "stage", "wall ms", "CPU ms");
    for (const std::string& name : order)
        if (name[0] != '+' && name[0] != '#')
            std::printf("%-44s %10.1f %10.1f\n", name.c_str(), median(wall[name]), median(cpu[name]));
    std::printf("%-44s %10.1f %10.1f\n", "total", median(totals), median(totalCpu));
    std::printf("not in the total:\n");
    for (const std::string& name : order)
        if (name[0] == '+')
            std::printf("%-44s %10.1f %10.1f\n", name.c_str() + 1, median(wall[name]), median(cpu[name]));
    for (const std::string& name : order)
        if (name[0] == '#')
            std::printf("%-44s %10.0f\n", name.c_str() + 1, median(wall[name]));
    return 0;
}
