// Video files: opening, every frame in order, and a rewind.
#include "fuzzinput.h"

#include "render/video.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("video.avi", data, size);
    VideoDecoder decoder;
    std::string reason;
    if (decoder.open(path, reason) != VideoDecoder::Result::Opened)
        return 0;
    // At most 64 frames are decoded, so a header that claims a huge count cannot slow a run; a
    // negative count leaves the loop empty.
    const int frames = std::min(decoder.frameCount(), 64);
    for (int i = 0; i < frames; ++i)
        decoder.frame(i);
    // Going back to the first frame after the last exercises the rewind.
    decoder.frame(0);
    return 0;
}
