/*
 * Holds RGBA float images as a row-major vector with row 0 on top, and turns them into TGA, BMP,
 * PNG, JPEG or packed RGB bytes. Reads clamp or wrap out-of-range coordinates, while writes and
 * blends outside the image are dropped; blend composites straight (non-premultiplied) alpha. Every
 * encoder reads pixels through get and converts each channel with toByte, which clamps to 0..1 and
 * rounds to 0..255. The encoders differ in channel order (BGR for TGA and BMP, RGB for PNG and
 * JPEG) and in which row goes first. PNG uses zlib for deflate and CRCs; JPEG uses libjpeg writing
 * into memory.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace contentgen {

Color rgb(float r, float g, float b, float a) {
    return Color{r, g, b, a};
}

// Linear interpolation on every channel, alpha included: t=0 gives x and t=1 gives y, while t
// outside 0..1 extrapolates.
Color mix(const Color& x, const Color& y, float t) {
    return Color{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Only the colour channels are scaled and alpha is kept, so scale(c, 0.5) darkens a colour without
// making it more transparent.
Color scale(const Color& c, float k) {
    return Color{c.r * k, c.g * k, c.b * k, c.a};
}

// The pixel count is computed in size_t, so w*h cannot overflow int before it reaches the vector.
Image::Image(int w, int h, Color fill) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}

Color Image::get(int x, int y) const {
    // Out-of-range coordinates read the nearest edge pixel, so get(-5, 2) returns the pixel at (0,
    // 2).
    x = std::clamp(x, 0, w_ - 1);
    y = std::clamp(y, 0, h_ - 1);
    return px_[static_cast<size_t>(y) * w_ + x];
}

Color Image::getWrapped(int x, int y) const {
    // Adding w_ after the first % folds negative results back into range. With w_=8 and x=-1: -1%8
    // is -1, adding 8 gives 7, and 7%8 stays 7.
    x = ((x % w_) + w_) % w_;
    y = ((y % h_) + h_) % h_;
    return px_[static_cast<size_t>(y) * w_ + x];
}

void Image::set(int x, int y, const Color& c) {
    // Writes outside the image are ignored, so shapes may be drawn partly off the canvas.
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    px_[static_cast<size_t>(y) * w_ + x] = c;
}

void Image::blend(int x, int y, const Color& c, float k) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    // The effective source alpha is the colour's alpha times the coverage, clamped to 0..1; zero
    // coverage leaves the pixel untouched.
    float a = std::clamp(c.a * k, 0.0f, 1.0f);
    if (a <= 0.0f)
        return;
    Color& d = px_[static_cast<size_t>(y) * w_ + x];
    // Source-over compositing. Colours are weighted by alpha and then divided by outA, which keeps
    // the result in straight alpha. Over a clear pixel (d.a=0) the result is exactly c with alpha
    // a. Over an opaque pixel with a=0.5 it is the average of the two colours, with alpha 1.
    float outA = a + d.a * (1.0f - a);
    if (outA <= 0.0f) {
        d = Color{0, 0, 0, 0};
        return;
    }
    d.r = (c.r * a + d.r * d.a * (1.0f - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1.0f - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1.0f - a)) / outA;
    d.a = outA;
}

Image Image::flippedVertically() const {
    // Every pixel of out is overwritten by the loop, so its default fill never shows.
    Image out(w_, h_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
            out.set(x, h_ - 1 - y, get(x, y));
    return out;
}

static unsigned char toByte(float v) {
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::vector<unsigned char> encodeTGA(const Image& img, bool alpha, TgaRows rows) {
    const int w = img.width(), h = img.height();
    // Fixed 18-byte header; the bytes left at zero mean no ID field and no colour map.
    std::vector<unsigned char> out(18, 0);
    out[2] = 2; // uncompressed true colour
    // Width and height are stored as 16-bit little-endian values, so 1024 is written as 0x00 then
    // 0x04.
    out[12] = static_cast<unsigned char>(w & 0xff);
    out[13] = static_cast<unsigned char>(w >> 8);
    out[14] = static_cast<unsigned char>(h & 0xff);
    out[15] = static_cast<unsigned char>(h >> 8);
    out[16] = alpha ? 32 : 24;
    // The low bits give the alpha bits per pixel (8 or 0), and 0x20 sets the top-left origin that
    // TopFirst rows need.
    out[17] = static_cast<unsigned char>((alpha ? 8 : 0) | (rows == TgaRows::TopFirst ? 0x20 : 0));
    out.reserve(out.size() + static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < h; ++i) {
        // BottomFirst writes the image's last row first: with h=256, file row 0 is image row 255.
        int y = rows == TgaRows::TopFirst ? i : h - 1 - i;
        for (int x = 0; x < w; ++x) {
            Color c = img.get(x, y);
            // TGA stores each pixel as blue, green, red, with alpha last when present.
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
            if (alpha)
                out.push_back(toByte(c.a));
        }
    }
    return out;
}

// Little-endian writers for the BMP header fields.
static void put16(std::vector<unsigned char>& v, unsigned x) {
    v.push_back(x & 0xff);
    v.push_back((x >> 8) & 0xff);
}
static void put32(std::vector<unsigned char>& v, unsigned x) {
    put16(v, x & 0xffff);
    put16(v, x >> 16);
}

std::vector<unsigned char> encodeBMP(const Image& img) {
    const int w = img.width(), h = img.height();
    // BMP rows are padded to a multiple of 4 bytes. For w=5 a row needs 15 bytes, and (15+3)&~3
    // gives a stride of 16, so one zero pad byte follows.
    const int stride = (w * 3 + 3) & ~3;
    const unsigned dataSize = static_cast<unsigned>(stride * h);
    std::vector<unsigned char> out;
    out.push_back('B');
    out.push_back('M');
    // File size is the 54 header bytes (14 of file header plus 40 of info header) plus the pixel
    // data; the pixel data starts at offset 54.
    put32(out, 54 + dataSize);
    put32(out, 0);
    put32(out, 54);
    // Info header of size 40: width, positive height (meaning bottom-up rows), one plane, 24 bits
    // per pixel, then compression 0 (none).
    put32(out, 40);
    put32(out, static_cast<unsigned>(w));
    put32(out, static_cast<unsigned>(h)); // bottom-up rows
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, dataSize);
    put32(out, 3780); // 96 dpi
    put32(out, 3780);
    put32(out, 0);
    put32(out, 0);
    // Rows go bottom first, as the positive height in the header declares.
    for (int y = h - 1; y >= 0; --y) {
        int n = 0;
        for (int x = 0; x < w; ++x, n += 3) {
            Color c = img.get(x, y);
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
        }
        for (; n < stride; ++n)
            out.push_back(0);
    }
    return out;
}

static void putBE32(std::vector<unsigned char>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i)
        v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

static void pngChunk(std::vector<unsigned char>& out, const char* type,
                     const std::vector<unsigned char>& data) {
    // The length counts only the data bytes, while the CRC covers the type and the data but not
    // the length.
    putBE32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putBE32(out, static_cast<uint32_t>(crc));
}

std::vector<unsigned char> encodePNG(const Image& img, bool alpha) {
    const int w = img.width(), h = img.height(), bpp = alpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(w) * bpp;
    // Each filtered row is one filter-type byte followed by stride bytes.
    std::vector<unsigned char> raw((stride + 1) * h);
    // prev starts zeroed, because PNG treats the row above the first row as zeros.
    std::vector<unsigned char> prev(stride, 0), cur(stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Color c = img.get(x, y);
            unsigned char* p = &cur[static_cast<size_t>(x) * bpp];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            if (alpha)
                p[3] = toByte(c.a);
        }
        // Paeth filter on every row: smooth gradients compress well with it.
        unsigned char* dst = &raw[(stride + 1) * y];
        dst[0] = 4;
        for (size_t i = 0; i < stride; ++i) {
            // a is the left byte, b the byte above and c the byte above-left; the left neighbours
            // of the first pixel count as 0. The predictor picks whichever of a, b, c is nearest
            // to p=a+b-c, with ties going to a and then b. Example: a=10, b=20, c=15 gives p=15,
            // pa=5, pb=5, pc=0, so 15 is predicted.
            int a = i >= static_cast<size_t>(bpp) ? cur[i - bpp] : 0;
            int b = prev[i];
            int c = i >= static_cast<size_t>(bpp) ? prev[i - bpp] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            // The difference wraps modulo 256 through the unsigned char cast; a decoder undoes it
            // by adding the same prediction.
            dst[1 + i] = static_cast<unsigned char>(cur[i] - pred);
        }
        prev = cur;
    }
    // compressBound gives the worst-case size. compress2 at level 9 then shrinks zsize to the real
    // length. On failure it throws, so no truncated PNG is returned.
    uLongf zsize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(zsize);
    if (compress2(z.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    z.resize(zsize);
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> ihdr;
    putBE32(ihdr, static_cast<uint32_t>(w));
    putBE32(ihdr, static_cast<uint32_t>(h));
    // Bit depth 8 and colour type 6 (RGBA) or 2 (RGB), followed by compression, filter and
    // interlace methods all 0.
    ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(alpha ? 6 : 2), 0, 0, 0});
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", {});
    return out;
}

// Row-major, top row first, three bytes per pixel with no padding. encodeJPEG relies on this
// layout when it indexes a row as next_scanline * width * 3.
std::vector<unsigned char> rgbBytes(const Image& img) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            Color c = img.get(x, y);
            out.push_back(toByte(c.r));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.b));
        }
    return out;
}

std::vector<unsigned char> encodeJPEG(const Image& img, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // libjpeg's standard error manager handles errors; these calls return no error codes to check.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // libjpeg allocates mem and sets memSize as it writes; the buffer is copied into out before it
    // is released with free.
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = static_cast<JDIMENSION>(img.width());
    cinfo.image_height = static_cast<JDIMENSION>(img.height());
    // The component count and in_color_space must be set before jpeg_set_defaults, which reads
    // them. dct_method and quality are set after it, so the defaults do not overwrite them.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_ISLOW; // integer DCT: the same bytes on every machine
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> rgb = rgbBytes(img);
    // jpeg_write_scanlines advances next_scanline by one row per call, which ends the loop after
    // the last row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * img.width() * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

} // namespace contentgen
