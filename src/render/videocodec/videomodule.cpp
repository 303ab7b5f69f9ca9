// The video module's entry: the FFmpeg decoder behind the plain C table that
// the game looks up after loading the module.
#include "render/videocodec/ffmpegdecoder.h"
#include "render/videocodec/videoapi.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Turns the opaque handle the game holds back into the decoder; each table function expects a
// handle that create returned.
FfmpegDecoder* of(void* d) {
    return static_cast<FfmpegDecoder*>(d);
}
const FfmpegDecoder* of(const void* d) {
    return static_cast<const FfmpegDecoder*>(d);
}

// Allocation failure yields null instead of an exception, so no exception leaves the module
// through the C table.
void* create() {
    return new (std::nothrow) FfmpegDecoder();
}
void destroy(void* d) {
    delete of(d);
}

// Maps the decoder's Result to the C codes. A null path is opened as the empty string, and a
// bad_alloc during opening closes the decoder and reports no frames with an out-of-memory reason.
int open(void* d, const char* path, char* reason, size_t reasonSize) {
    std::string why;
    FfmpegDecoder::Result r;
    try {
        r = of(d)->open(path ? path : "", why);
    } catch (const std::bad_alloc&) {
        of(d)->close();
        r = FfmpegDecoder::Result::NoFrames;
        why = "out of memory";
    }
    if (r == FfmpegDecoder::Result::Opened)
        return ZELVIK_VIDEO_OPENED;
    // The reason is cut to fit and always terminated: with reasonSize 4 and "out of memory" the
    // caller gets "out". A null buffer or zero size leaves it untouched.
    if (reason && reasonSize > 0) {
        const size_t n = std::min(why.size(), reasonSize - 1);
        std::memcpy(reason, why.data(), n);
        reason[n] = '\0';
    }
    return r == FfmpegDecoder::Result::NoStream ? ZELVIK_VIDEO_NO_STREAM : ZELVIK_VIDEO_NO_FRAMES;
}

void close(void* d) {
    of(d)->close();
}
int width(const void* d) {
    return of(d)->width();
}
int height(const void* d) {
    return of(d)->height();
}
int frameCount(const void* d) {
    return of(d)->frameCount();
}
int frameDuration(const void* d) {
    return of(d)->frameDuration();
}
int decodedIndex(const void* d) {
    return of(d)->decodedIndex();
}
const unsigned char* frame(void* d, int index) {
    return of(d)->frame(index);
}

// One static table serves every decoder; size records this build's layout so the loader can reject
// a shorter table.
const ZelvikVideoApi table = {ZELVIK_VIDEO_API_VERSION,
                              sizeof(ZelvikVideoApi),
                              create,
                              destroy,
                              open,
                              close,
                              width,
                              height,
                              frameCount,
                              frameDuration,
                              decodedIndex,
                              frame};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZelvikVideoApi* zelvikVideoApi(int version) {
    return version == ZELVIK_VIDEO_API_VERSION ? &table : nullptr;
}
