// One frame of the intro video must cost a small part of a 60 Hz frame (16 ms):
// the widget decodes it on the main thread while the screen draws.
#include "render/video.h"

#include "videofixtures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
std::string fixture(int width, int height, FixtureCodec codec) {
    static std::string dir = makeVideoTempDir();
    std::string path = dir + "/v" + std::to_string(width) + "x" + std::to_string(height) +
                       (codec == FixtureCodec::Raw ? "raw" : "mjpeg") + ".avi";
    if (readFileBytes(path).empty())
        writeTestVideo(path, width, height, 50, 25, codec);
    return path;
}

// Frames in order, wrapping at the end as the intro does.
void nextFrame(benchmark::State& state, FixtureCodec codec) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    VideoDecoder decoder;
    std::string reason;
    if (decoder.open(fixture(w, h, codec), reason) != VideoDecoder::Result::Opened) {
        state.SkipWithError(reason.c_str());
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.frame(frame));
        frame = (frame + 1) % decoder.frameCount();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MjpegFrame(benchmark::State& state) {
    nextFrame(state, FixtureCodec::Mjpeg);
}
void BM_RawFrame(benchmark::State& state) {
    nextFrame(state, FixtureCodec::Raw);
}
} // namespace

BENCHMARK(BM_MjpegFrame)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1024, 576})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawFrame)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
