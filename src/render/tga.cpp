/*
 * Reads TGA files into ImageData for the image and mask loaders. readTga opens the file, reads the
 * 18-byte header and checks the size against the picture limits. It then hands the open file to
 * decodeRle for image type 10, or to decodeRaw for every other type. Both decoders compare the
 * stated pixel count with the bytes left in the file, so a short file is refused before any large
 * allocation. The Rule given by loadTGA or loadMaskTGA only decides how each pixel's colour and
 * alpha bytes are stored. Every failure yields an empty optional, and the File wrapper closes the
 * file on each return path.
 */
#include "render/tga.h"

#include "base/limits.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Finds the bytes left by seeking to the end and back to where reading stood. Returns -1 when any
// tell or seek fails, and the callers then refuse the file.
long remainingBytes(std::FILE* f) {
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(f);
    if (end < 0 || std::fseek(f, here, SEEK_SET) != 0)
        return -1;
    return end - here;
}

struct Header {
    int idLength = 0;
    int imageType = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
};

// Takes only the fields the decoders use. Width and height are little-endian 16-bit values, so
// bytes 64 and 1 give 64 | 256 = 320.
bool readHeader(std::FILE* f, Header& h) {
    unsigned char b[18];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return false;
    h.idLength = b[0];
    h.imageType = b[2];
    h.width = b[12] | (b[13] << 8);
    h.height = b[14] | (b[15] << 8);
    h.bits = b[16];
    // Past the descriptor byte (already read) and the identifier.
    return std::fseek(f, h.idLength, SEEK_CUR) == 0;
}

// How each decoded pixel's bytes are stored.
enum class Rule { Image, Mask };

// Splits a 5-5-5 value (red in bits 10-14, green in 5-9, blue in 0-4) and shifts each part left by
// 3. So 31 becomes 248, and full white comes out as 248,248,248; bit 15 is ignored.
void rgbFrom16(unsigned v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(((v >> 10) & 31) << 3);
    out[1] = static_cast<unsigned char>(((v >> 5) & 31) << 3);
    out[2] = static_cast<unsigned char>((v & 31) << 3);
}

// One run-length-encoded source pixel (B, G, R[, A]) into the destination.
void storeRlePixel(const unsigned char* src, int bpp, Rule rule, unsigned char* out) {
    // 16-bit pixels ignore the rule and have no alpha, which is why decodeRle stores them in 3
    // bytes.
    if (bpp == 2) {
        rgbFrom16(src[0] | (src[1] << 8), out);
        return;
    }
    // Image rule: a 32-bit pixel below full opacity gets its alpha copied into all three colour
    // bytes. Any other pixel only has its BGR order reversed.
    if (rule == Rule::Image && bpp == 4 && src[3] != 255) {
        out[0] = out[1] = out[2] = src[3];
    } else {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
    }
    if (bpp == 4)
        out[3] = src[3];
}

std::optional<ImageData> decodeRle(std::FILE* f, const Header& h, Rule rule) {
    if (h.bits != 16 && h.bits != 24 && h.bits != 32)
        return std::nullopt;
    const int srcBpp = h.bits / 8;
    // 16-bit sources widen to 3 bytes per pixel; 24- and 32-bit sources keep their size.
    const int dstBpp = h.bits == 16 ? 3 : srcBpp;
    const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
    // Every packet is one header byte and at least one pixel and yields at most
    // 128 pixels: a file too short for its stated size is refused before allocating.
    long left = remainingBytes(f);
    // For 320x200 at 24 bits, the 64000 pixels need at least (64000 + 127) / 128 = 500 packets of
    // 4 bytes. So fewer than 2000 bytes left is refused.
    std::size_t minimum = (count + 127) / 128 * static_cast<std::size_t>(1 + srcBpp);
    if (left < 0 || static_cast<std::size_t>(left) < minimum)
        return std::nullopt;

    ImageData img;
    img.bytesPerPixel = dstBpp;
    img.width = h.width;
    img.height = h.height;
    img.pixels.resize(count * dstBpp);
    unsigned char* out = img.pixels.data();
    std::size_t done = 0;
    unsigned char src[4];
    while (done < count) {
        int head = std::fgetc(f);
        if (head == EOF)
            return std::nullopt;
        // A header of 128 or more is a repeat packet: one pixel is stored head - 127 times, so 133
        // gives 6 copies.
        if (head >= 128) {
            std::size_t run = static_cast<std::size_t>(head - 127);
            if (std::fread(src, 1, srcBpp, f) != static_cast<std::size_t>(srcBpp))
                return std::nullopt;
            // A run past the last pixel is cut at the image's end.
            for (std::size_t i = 0; i < run && done < count; ++i, ++done)
                storeRlePixel(src, srcBpp, rule, out + done * dstBpp);
        } else {
            // A header below 128 is a literal packet of head + 1 pixels, each read from the file
            // in turn.
            std::size_t run = static_cast<std::size_t>(head + 1);
            for (std::size_t i = 0; i < run && done < count; ++i, ++done) {
                if (std::fread(src, 1, srcBpp, f) != static_cast<std::size_t>(srcBpp))
                    return std::nullopt;
                storeRlePixel(src, srcBpp, rule, out + done * dstBpp);
            }
        }
    }
    return img;
}

// Handles 24, 32 and 16 bits; any other depth yields no image.
std::optional<ImageData> decodeRaw(std::FILE* f, const Header& h, Rule rule) {
    const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
    long left = remainingBytes(f);
    if (left < 0)
        return std::nullopt;
    ImageData img;
    img.width = h.width;
    img.height = h.height;
    if (h.bits == 24 || h.bits == 32) {
        const int bpp = h.bits / 8;
        const std::size_t bytes = count * bpp;
        // This check comes before the resize, so a header claiming a huge image cannot force the
        // allocation.
        if (static_cast<std::size_t>(left) < bytes)
            return std::nullopt;
        img.bytesPerPixel = bpp;
        img.pixels.resize(bytes);
        if (std::fread(img.pixels.data(), 1, bytes, f) != bytes)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char* p = img.pixels.data() + i * bpp;
            // Unlike storeRlePixel, a translucent pixel here gets the inverted alpha as its gray:
            // an alpha of 64 gives 191.
            if (rule == Rule::Image) {
                std::swap(p[0], p[2]);
                if (bpp == 4 && p[3] != 255)
                    p[0] = p[1] = p[2] = static_cast<unsigned char>(255 - p[3]);
            } else if (bpp == 4) {
                // Mask rule with alpha: the colour becomes the inverted alpha, and the alpha byte
                // itself is kept. No swap is needed because the three colour bytes are equal.
                p[0] = p[1] = p[2] = static_cast<unsigned char>(255 - p[3]);
            } else {
                // A 24-bit mask has no alpha: it is taken as the gray image it shows.
                std::swap(p[0], p[2]);
            }
        }
        return img;
    }
    if (h.bits == 16) {
        if (static_cast<std::size_t>(left) < count * 2)
            return std::nullopt;
        img.bytesPerPixel = 3;
        img.pixels.resize(count * 3);
        // 16-bit data is read into its own buffer because the output, at 3 bytes per pixel, is
        // wider than the 2 bytes read.
        std::vector<unsigned char> raw(count * 2);
        if (std::fread(raw.data(), 1, raw.size(), f) != raw.size())
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i)
            rgbFrom16(raw[2 * i] | (raw[2 * i + 1] << 8), &img.pixels[i * 3]);
        return img;
    }
    return std::nullopt;
}

std::optional<ImageData> readTga(const char* path, Rule rule) {
    if (!path)
        return std::nullopt;
    File f(std::fopen(path, "rb"));
    if (!f)
        return std::nullopt;
    Header h;
    if (!readHeader(f.get(), h))
        return std::nullopt;
    // An empty image cannot become a texture.
    if (h.width == 0 || h.height == 0)
        return std::nullopt;
    // The limits from base/limits.h apply to each side and to the pixel total. The product is
    // taken in long long so that two 16-bit sides cannot overflow it.
    if (h.width > limits::maxPictureSide || h.height > limits::maxPictureSide ||
        static_cast<long long>(h.width) * h.height > limits::maxPicturePixels)
        return std::nullopt;
    if (h.imageType == 10)
        return decodeRle(f.get(), h, rule);
    return decodeRaw(f.get(), h, rule);
}

} // namespace

std::optional<ImageData> loadTGA(const char* path) {
    return readTga(path, Rule::Image);
}

std::optional<ImageData> loadMaskTGA(const char* path) {
    return readTga(path, Rule::Mask);
}
