// The match scene (sky, table, eleven pieces, kick arrow, screen pass) at
// 800 x 600 with the game's own content, presented every frame, next to a loop
// that only clears and presents. Run from the repository root under an X server:
//   bench_render [--shot=frame.png] [benchmark options]
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/appwindow.h"
#include "mymath/mtrans.h"
#include "platform/platform.h"
#include "render/extensions.h"
#include "render/graphic.h"
#include "render/model.h"
#include "render/shader.h"
#include "render/texture.h"
#include "sim/world.h"

namespace {

constexpr int W = 800, H = 600;

struct MatchScene {
    __world world;
    TextureMap textures;
    ModelMap models;
    TableDrawer table;
    DibDrawer dibs[11];
    ForceDrawer force;
    Model* sky = nullptr;
    MyVector3<double> kick{180, 260, 0};
    int selected = 3;
    int hovered = 2;

    bool load()
    {
        if (!world.loadForm("Data/playgrounds/default.form") ||
            !world.loadArrangement("Data/arrangements/default.arr") || world.dibs.size() < 11)
            return false;
        std::ifstream textureList("Data/scenes/game/textures.txt");
        int mode;
        std::string name;
        while (textureList >> mode && std::getline(textureList >> std::ws, name) && !name.empty())
            textures[name] = loadTexture(("Data/textures/" + name).c_str(), mode);
        std::ifstream modelList("Data/scenes/game/models.txt");
        while (std::getline(modelList, name) && !name.empty())
            models[name] = std::make_unique<FP5Model>("Data/models/" + name);
        table.init(models, textures);
        for (int i = 0; i < 11; ++i)
            dibs[i].init(i, models, textures);
        force.init(models, textures);
        sky = getModelTextured("sky.fp5", models, textures);
        return true;
    }

    void draw(bool withPass = true)
    {
        MatrixTransformation& mt = matrixTransformation;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mt.pushMatrix();
        MyVector3<float> dir(0, 850, -700);
        dir.normalize();
        mt.lookAt(MyVector3<float>(450, -350, 700), dir, MyVector3<float>(0, 0, 1));
        mt.setLightPosition(150, 100, 1400, 1);
        glEnable(GL_DEPTH_TEST);

        mt.pushMatrix();
        mt.translate(450, 600, -400);
        mt.scale(5200, 5200, 2600);
        mt.multMatrix(sky->matrix);
        mt.updateCombined();
        mt.updateObjectSpace();
        enableModelShader(appWindow.lightOptions);
        sky->draw();
        disableShader();
        mt.popMatrix();

        table.draw(world.table);
        for (int i = 0; i < 11; ++i)
            dibs[i].draw(world.dibs[i], 0, 1, i == hovered, i == selected);
        force.draw(&world.dibs[selected], kick);
        glDisable(GL_DEPTH_TEST);
        mt.popMatrix();
        if (withPass)
            screenTexture.draw();
    }
};

MatchScene* scene = nullptr;

void ignoreExit(int) {}

bool setUp()
{
    if (!std::getenv("DISPLAY") || !platformInit())
        return false;
    appWindow.width = W;
    appWindow.height = H;
    appWindow.lightOptions = 2;
    WindowRequest request;
    request.width = W;
    request.height = H;
    if (!createPlatformWindow(appWindow, request))
        return false;
    showPlatformWindow(appWindow);
    setSwapInterval(0);
    setShaderExitHandler(ignoreExit);
    if (!initShaders())
        return false;
    loadBufferFunctions();
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(60, double(W) / H, 0.1, 10000);
    glMatrixMode(GL_MODELVIEW);
    matrixTransformation.reset(W, H, 60, 0, 0, -10);
    createScreenTexture(W, H);
    glClearColor(0.3f, 0.45f, 0.7f, 1);
    scene = new MatchScene;
    return scene->load();
}

bool savePng(const char* path)
{
    std::vector<unsigned char> rgb(W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE* f = std::fopen(path, "wb");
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
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = H - 1; y >= 0; --y)
        png_write_row(png, &rgb[static_cast<size_t>(y) * W * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Frames per second and milliseconds per frame over the timed loop (wall clock,
// the frames presented and finished).
void report(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames > 0 && ms > 0 ? frames * 1000.0 / ms : 0.0;
    state.counters["ms_per_frame"] = frames > 0 ? ms / frames : 0.0;
}

void BM_ClearAndPresent(benchmark::State& state)
{
    if (!scene) {
        state.SkipWithError("no X display, OpenGL context or game content");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swapBuffers(appWindow);
    }
    glFinish();
    report(state, start);
}
BENCHMARK(BM_ClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_MatchFrame(benchmark::State& state)
{
    if (!scene) {
        state.SkipWithError("no X display, OpenGL context or game content");
        return;
    }
    // The argument is the lightOptions setting: 0 textures, 1 lighting, 2 bump mapping.
    appWindow.lightOptions = static_cast<int>(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene->draw();
        swapBuffers(appWindow);
    }
    glFinish();
    report(state, start);
}
BENCHMARK(BM_MatchFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same without the full-window pass, to show what the pass costs.
void BM_MatchFrameWithoutPass(benchmark::State& state)
{
    if (!scene) {
        state.SkipWithError("no X display, OpenGL context or game content");
        return;
    }
    appWindow.lightOptions = 2;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene->draw(false);
        swapBuffers(appWindow);
    }
    glFinish();
    report(state, start);
}
BENCHMARK(BM_MatchFrameWithoutPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    const char* shot = nullptr;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--shot=", 7) == 0)
            shot = argv[i] + 7;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    if (!setUp()) {
        std::fprintf(stderr, "bench_render: no X display, OpenGL context or game content\n");
        delete scene;
        scene = nullptr;
    } else if (shot) {
        scene->draw();
        if (!savePng(shot))
            std::fprintf(stderr, "bench_render: cannot write %s\n", shot);
    }
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
