// The interface between the game and its video module (zelvikfootball-video.so),
// which holds the FFmpeg decoder. The game loads the module the first time a
// video opens, so that FFmpeg's libraries are not mapped at start. Plain C
// types only: the module may come from another build of the game.
#pragma once

#include <cstddef>

extern "C" {

enum { ZELVIK_VIDEO_API_VERSION = 1 };

// Results of open.
enum { ZELVIK_VIDEO_OPENED = 0, ZELVIK_VIDEO_NO_STREAM = 1, ZELVIK_VIDEO_NO_FRAMES = 2 };

struct ZelvikVideoApi {
    int version; // ZELVIK_VIDEO_API_VERSION
    size_t size; // sizeof(ZelvikVideoApi) as the module knows it
    void* (*create)(void);
    void (*destroy)(void* decoder);
    // Writes a reason (terminated, cut to reasonSize) unless the result is ZELVIK_VIDEO_OPENED.
    int (*open)(void* decoder, const char* path, char* reason, size_t reasonSize);
    void (*close)(void* decoder);
    int (*width)(const void* decoder);
    int (*height)(const void* decoder);
    int (*frameCount)(const void* decoder);
    int (*frameDuration)(const void* decoder);
    int (*decodedIndex)(const void* decoder);
    const unsigned char* (*frame)(void* decoder, int index);
};

// The module's one exported symbol; null when it does not speak that version.
typedef const ZelvikVideoApi* (*ZelvikVideoEntry)(int version);
#define ZELVIK_VIDEO_ENTRY "zelvikVideoApi"
}
