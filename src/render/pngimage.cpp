#include "render/pngimage.h"

#include "base/limits.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// libpng reports through these callbacks; the error one jumps back into
// decode(), so no C++ object with a destructor may live across the setjmp there.
struct ReadState {
    std::FILE* file;
    char message[256];
};

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    if (state)
        std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, state->file) != length)
        png_error(png, "Read Error");
}

// deflate cannot pack more than 1032 bytes into one, so a header that promises
// more image data than that ratio allows is a lie; refusing it keeps a tiny
// file from asking for gigabytes.
constexpr double maxInflateRatio = 1032.0;

// libpng takes a side chunk's length from its header before reading any of
// it; a capped allocator turns a lying 2 GB claim into a read error. Every
// buffer libpng needs for a picture within our limits is far smaller.
png_voidp cappedMalloc(png_structp, png_alloc_size_t size) {
    return size > limits::maxPngChunkBytes ? nullptr : std::malloc(size);
}

void plainFree(png_structp, png_voidp p) {
    std::free(p);
}

struct Decoded {
    unsigned char* pixels;
    int width, height, channels;
};

bool decode(ReadState* state, long fileSize, Decoded* out) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, onError, onWarning, nullptr,
                                               cappedMalloc, plainFree);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, state, onRead);
    png_set_sig_bytes(png, 8);
    png_set_chunk_malloc_max(png, limits::maxPngChunkBytes); // decompressed text and profiles
    png_set_chunk_cache_max(png, 256);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    double rawBytes = static_cast<double>(png_get_rowbytes(png, info) + 1) * height;
    if (rawBytes > maxInflateRatio * static_cast<double>(fileSize) + 65536.0)
        png_error(png, "image size exceeds the file's data");
    if (width > limits::maxPictureSide || height > limits::maxPictureSide ||
        static_cast<long long>(width) * height > limits::maxPicturePixels)
        png_error(png, "image too large");

    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if (bitDepth < 8)
        png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background))
        png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    double gamma = 0.0;
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);

    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    png_size_t rowBytes = png_get_rowbytes(png, info);
    int channels = png_get_channels(png, info);
    if (width == 0 || height == 0 || (channels != 3 && channels != 4) || rowBytes != width * channels)
        png_error(png, "unexpected pixel layout");
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows)
        png_error(png, "Visual PNG: out of memory");
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = pixels + i * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    out->pixels = pixels;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->channels = channels;
    return true;
}

} // namespace

std::optional<ImageData> loadPNG(const char* path) {
    if (!path)
        return std::nullopt;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return std::nullopt;
    long fileSize = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        fileSize = std::ftell(f);
    std::rewind(f);
    unsigned char signature[8];
    if (fileSize < 8 || std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(f);
        return std::nullopt;
    }
    ReadState state{f, {0}};
    Decoded d{};
    bool ok = decode(&state, fileSize, &d);
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    ImageData img;
    img.bytesPerPixel = d.channels;
    img.width = d.width;
    img.height = d.height;
    img.pixels.assign(d.pixels, d.pixels + static_cast<std::size_t>(d.width) * d.height * d.channels);
    std::free(d.pixels);
    return img;
}
