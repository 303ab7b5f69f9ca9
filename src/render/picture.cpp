/*
 * Turns a BMP, JPEG or icon file into an RGBA texture image and uploads it to OpenGL.
 * decodePicture reads the whole file into memory and refuses network paths, metafiles, oversized
 * files and any format other than the four sniffed by content. It checks the header's size claims
 * before SDL_image allocates anything, then decodes, converts to RGBA32, premultiplies onto black
 * and flips rows bottom-first. Each side is then resampled to a power of two in two separable
 * passes. loadPictureTexture queries the GL size limit, calls decodePicture and, by mode, uploads
 * one level or a mipmap chain, showing an error box on failure.
 */
#include "render/picture.h"
#include "render/texture.h"

#include "base/limits.h"
#include "base/log.h"
#include "base/text1251.h"
#include "render/pictureheader.h"
#include "render/textureupload.h"

#include <SDL_image.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace {

// Converted from UTF-8 to code page 1251 once, on first call; its three conversions take the
// source file, line and picture path passed in loadPictureTexture.
const std::string& pictureError() {
    static const std::string text =
        utf8ToCp1251("%s, line %i\nОшибка при загрузке текстуры: %s (function OleLoadPicturePath failed)");
    return text;
}

// Judges only by the last dot in the whole path, case-insensitively; the four-character compare
// also accepts longer suffixes that start with .emf or .wmf, such as .emfx.
bool isMetafile(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot && (strncasecmp(dot, ".emf", 4) == 0 || strncasecmp(dot, ".wmf", 4) == 0);
}

// One resampling pass along one axis with a triangle filter wide enough to
// average every source pixel when shrinking.
std::vector<float> resampleAxis(const std::vector<float>& src, int srcLen, int dstLen, int lines,
                                bool horizontal, int otherLen) {
    // dst holds dstLen samples for each of lines lines, four floats per pixel; horizontal passes
    // index rows of srcLen, vertical passes index columns with otherLen as the row stride.
    std::vector<float> dst(static_cast<std::size_t>(dstLen) * lines * 4, 0.0f);
    const double scale = static_cast<double>(dstLen) / srcLen;
    // Shrinking widens the triangle to 1/scale source pixels on each side so every source pixel
    // contributes; enlarging keeps a radius of one, which is linear interpolation. E.g. 300 to
    // 256: scale 0.853, support 1.172.
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;
    for (int d = 0; d < dstLen; ++d) {
        // Maps the destination pixel centre back into source coordinates: for 300 to 256, d = 0
        // gives center 0.086, so first clamps to 0 and last is 2.
        double center = (d + 0.5) / scale - 0.5;
        int first = std::max(0, static_cast<int>(std::floor(center - support)));
        int last = std::min(srcLen - 1, static_cast<int>(std::ceil(center + support)));
        std::vector<double> weights;
        double total = 0.0;
        for (int s = first; s <= last; ++s) {
            // Weights fall linearly from 1 at the centre to 0 at support distance; end samples
            // often weigh 0 but stay in the list so weights[s - first] lines up with s.
            double w = std::max(0.0, 1.0 - std::fabs(s - center) / support);
            weights.push_back(w);
            total += w;
        }
        if (total <= 0.0) {
            // Only when the filter missed every pixel: take the nearest.
            int s = std::clamp(static_cast<int>(std::lround(center)), 0, srcLen - 1);
            first = last = s;
            weights.assign(1, 1.0);
            total = 1.0;
        }
        for (int line = 0; line < lines; ++line) {
            float acc[4] = {0, 0, 0, 0};
            for (int s = first; s <= last; ++s) {
                std::size_t at = horizontal ? (static_cast<std::size_t>(line) * srcLen + s)
                                            : (static_cast<std::size_t>(s) * otherLen + line);
                // Dividing by total normalises the weights to sum to one, so flat colours stay
                // unchanged, also at the image edges where the window was clipped.
                float w = static_cast<float>(weights[s - first] / total);
                for (int c = 0; c < 4; ++c)
                    acc[c] += src[at * 4 + c] * w;
            }
            std::size_t out = horizontal ? (static_cast<std::size_t>(line) * dstLen + d)
                                         : (static_cast<std::size_t>(d) * otherLen + line);
            for (int c = 0; c < 4; ++c)
                dst[out * 4 + c] = acc[c];
        }
    }
    return dst;
}

// SDL_image reads many more formats than the game's pictures come in (SVG,
// TIFF, XCF, ...); only BMP, JPEG and icons get through, told by their content
// rather than by the name. GIF is refused too: the GIF decoder of SDL_image
// 2.6 frees memory it does not own on a broken LZW stream (found by fuzzing).
const char* pictureType(SDL_RWops* rw) {
    if (IMG_isBMP(rw))
        return "BMP";
    if (IMG_isJPG(rw))
        return "JPG";
    if (IMG_isICO(rw))
        return "ICO";
    if (IMG_isCUR(rw))
        return "CUR";
    return nullptr;
}

} // namespace

// Rounds to the nearest power of two on a log scale: 300 gives log2 8.23, rounded to 8, so 256;
// 400 gives 8.64, so 512. Zero or negative sides give 1, and a side above maxTextureSize is
// returned as that size unchanged.
int pictureTextureSide(int side, int maxTextureSize) {
    if (side <= 0)
        return 1;
    if (side > maxTextureSize)
        return maxTextureSize;
    int exponent = static_cast<int>(std::floor(std::log2(static_cast<double>(side)) + 0.5));
    return 1 << exponent;
}

std::optional<ImageData> decodePicture(const char* path, int maxTextureSize, std::string* error,
                                       long long maxPixels) {
    // Every early exit goes through fail, which writes the reason only when the caller passed an
    // error string and turns a null text into an empty one.
    auto fail = [&](const char* text) -> std::optional<ImageData> {
        if (error)
            *error = text ? text : "";
        return std::nullopt;
    };
    if (!path || !*path)
        return fail("no path");
    if (std::strstr(path, "http://"))
        return fail("pictures are not loaded from the network");
    if (isMetafile(path))
        return fail("metafiles are not supported");
    if (maxTextureSize < 1)
        return fail("no texture size");
    // bytes must outlive the SDL stream below, which reads this buffer in place rather than
    // copying it.
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return fail("cannot open the file");
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size <= 0)
            return fail("empty file");
        // The size limit is checked before the buffer is resized, so an oversized file is never
        // allocated.
        if (static_cast<unsigned long long>(size) > limits::maxPictureFileBytes)
            return fail("file too large");
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
            return fail("read error");
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw)
        return fail(SDL_GetError());
    const char* type = pictureType(rw);
    if (!type) {
        SDL_RWclose(rw);
        return fail("not a BMP, JPEG or icon file");
    }
    // The decoders allocate what the header asks for before they read a pixel.
    const std::string tooLarge = checkPictureHeader(bytes.data(), bytes.size(), type, maxPixels);
    if (!tooLarge.empty()) {
        SDL_RWclose(rw);
        if (error)
            *error = tooLarge;
        return std::nullopt;
    }
    // The 1 hands rw to SDL_image, which closes it whether decoding succeeds or not, so neither
    // path closes it again.
    SDL_Surface* loaded = IMG_LoadTyped_RW(rw, 1, type);
    if (!loaded)
        return fail(IMG_GetError());
    // The decoder may have found a frame the header check did not see; the
    // stretch below takes 16 bytes a pixel, so the limit holds here too.
    if (loaded->w > limits::maxPictureSide || loaded->h > limits::maxPictureSide ||
        static_cast<long long>(loaded->w) * loaded->h > maxPixels) {
        SDL_FreeSurface(loaded);
        return fail("picture too large");
    }
    // RGBA32 is R, G, B, A in byte order on every platform, which the loop below reads as p[0] to
    // p[3].
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return fail(SDL_GetError());

    const int srcW = rgba->w, srcH = rgba->h;
    if (srcW <= 0 || srcH <= 0) {
        SDL_FreeSurface(rgba);
        return fail("empty picture");
    }
    // Premultiplied over black, as drawing into a cleared bitmap would leave it;
    // rows flipped so that the bottom row comes first.
    std::vector<float> src(static_cast<std::size_t>(srcW) * srcH * 4);
    SDL_LockSurface(rgba);
    // Destination row y takes source row srcH - 1 - y; in a 3-row picture row 0 reads row 2. A
    // pixel (200, 100, 50, 128) becomes about (100.4, 50.2, 25.1, 255).
    for (int y = 0; y < srcH; ++y) {
        // Rows are stepped by pitch, not width times four, since SDL may pad each row.
        const auto* row = static_cast<const unsigned char*>(rgba->pixels) +
                          static_cast<std::size_t>(srcH - 1 - y) * rgba->pitch;
        for (int x = 0; x < srcW; ++x) {
            const unsigned char* p = row + x * 4;
            float a = p[3] / 255.0f;
            float* q = &src[(static_cast<std::size_t>(y) * srcW + x) * 4];
            q[0] = p[0] * a;
            q[1] = p[1] * a;
            q[2] = p[2] * a;
            q[3] = 255.0f;
        }
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);

    // Width and height are sized independently, so a 300 x 100 picture becomes 256 x 128.
    const int dstW = pictureTextureSide(srcW, maxTextureSize);
    const int dstH = pictureTextureSide(srcH, maxTextureSize);
    // Horizontal pass first: srcH rows resized to dstW; the vertical pass then resizes those dstW
    // columns from srcH to dstH, using dstW as the row stride.
    std::vector<float> wide = resampleAxis(src, srcW, dstW, srcH, true, 0);
    std::vector<float> done = resampleAxis(wide, srcH, dstH, dstW, false, dstW);

    ImageData img;
    img.bytesPerPixel = 4;
    img.width = dstW;
    img.height = dstH;
    img.pixels.resize(done.size());
    for (std::size_t i = 0; i < done.size(); ++i)
        img.pixels[i] = static_cast<unsigned char>(std::clamp(std::lround(done[i]), 0L, 255L));
    // Alpha is forced to 255 again after rounding, so every texel is opaque.
    for (std::size_t i = 3; i < img.pixels.size(); i += 4)
        img.pixels[i] = 255;
    return img;
}

unsigned int loadPictureTexture(const char* path, int mode) {
    if (!path)
        return 0;
    // When the query leaves maxSize at zero or less, a side limit of 1024 is used instead.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    std::string reason;
    std::optional<ImageData> img = decodePicture(path, maxSize > 0 ? maxSize : 1024, &reason);
    // Logs the reason, then shows the error box with this file, line and path; the caller only
    // sees 0.
    if (!img) {
        mainLog.write("%s: %s", path, reason.c_str());
        errorBox(pictureError().c_str(), __FILE__, __LINE__, path);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Modes 0 and 2 upload one level with nearest or linear filtering; mode 1 builds a mipmap
    // chain with edge clamping; any other mode leaves the new texture bound with no image and
    // still returns its name.
    switch (mode) {
    case 0:
    case 2: {
        GLint filter = mode == 0 ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        withTightRows([&] {
            // Internal format 3 is the legacy component count, so the texture stores RGB only
            // while the data passed in is RGBA.
            glTexImage2D(GL_TEXTURE_2D, 0, 3, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         img->pixels.data());
        });
        break;
    }
    case 1:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        withTightRows([&] {
            gluBuild2DMipmaps(GL_TEXTURE_2D, 4, img->width, img->height, GL_RGBA, GL_UNSIGNED_BYTE,
                              img->pixels.data());
        });
        setMipmapFilter(name);
        break;
    default:
        break;
    }
    return name;
}
