// Damaged files: every byte flip, cut and length lie must end in a clean refusal
// or a consistent image, never in a crash or a read past the buffers (run under
// the sanitizers to see the latter).
#include "render/pngimage.h"
#include "render/tga.h"

#include "fixtures.h"

#include <png.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace {

// An empty result is a refusal and passes. An image must have 3 or 4 bytes per pixel, positive
// sides and exactly width*height*bytesPerPixel bytes, for example 8*8*4 = 256. The size_t cast
// keeps that product out of int arithmetic.
void expectConsistent(const std::optional<ImageData>& img, const char* what, int round) {
    if (!img)
        return;
    ASSERT_TRUE(img->bytesPerPixel == 3 || img->bytesPerPixel == 4) << what << " round " << round;
    ASSERT_GT(img->width, 0) << what << " round " << round;
    ASSERT_GT(img->height, 0) << what << " round " << round;
    ASSERT_EQ(img->pixels.size(), static_cast<size_t>(img->width) * img->height * img->bytesPerPixel)
        << what << " round " << round;
}

// Flips bytes, cuts the tail or appends junk, with a fixed seed.
Bytes damage(const Bytes& good, std::mt19937& rng) {
    Bytes b = good;
    // good must not be empty, or the modulo below divides by zero.
    switch (rng() % 3) {
    case 0:
        // Overwrites 1 to 4 random positions.
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i)
            b[rng() % b.size()] = static_cast<unsigned char>(rng());
        break;
    case 1:
        // Keeps a random prefix shorter than the file, possibly nothing at all.
        b.resize(rng() % b.size());
        break;
    default:
        // Spoils one byte within the first 18, the TGA header's length, then appends 0 to 63 junk
        // bytes.
        b[rng() % std::min<size_t>(b.size(), 18)] = static_cast<unsigned char>(rng());
        for (int i = 0, n = static_cast<int>(rng() % 64); i < n; ++i)
            b.push_back(static_cast<unsigned char>(rng()));
        break;
    }
    return b;
}

void hammer(const Bytes& good, const char* name,
            const std::function<std::optional<ImageData>(const char*)>& read) {
    TempDir dir;
    // A fixed seed gives every run the same 150 damaged files, so a failure reproduces.
    std::mt19937 rng(20261213);
    // One path is rewritten each round and registered once, so TempDir removes it at the end.
    std::string path = dir.file(name);
    for (int round = 0; round < 150; ++round) {
        Bytes b = damage(good, rng);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // A cut to zero length leaves an empty file.
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        expectConsistent(read(path.c_str()), name, round);
    }
}

TEST(DamagedFiles, TgaReadersStayInBounds) {
    Bytes raw;
    for (int i = 0; i < 8 * 8 * 4; ++i)
        raw.push_back(static_cast<unsigned char>(i * 7));
    Bytes rle;
    for (int i = 0; i < 16; ++i) {
        // Even packets carry four literal 4-byte pixels (16 bytes), odd ones one pixel repeated
        // four times: 8*4 + 8*4 = 64 pixels, the 8x8 image.
        rle.push_back(i % 2 ? 0x83 : 0x03); // runs and raw packets of four pixels
        for (int k = 0; k < (i % 2 ? 4 : 16); ++k)
            rle.push_back(static_cast<unsigned char>(i + k));
    }
    for (const Bytes& file :
         {tgaFile(2, 8, 8, 32, raw), tgaFile(10, 8, 8, 32, rle), tgaFile(2, 8, 8, 16, raw)}) {
        hammer(file, "t.tga", loadTGA);
        // Both readers see the same damage sequence because hammer reseeds each call.
        hammer(file, "m.tga", loadMaskTGA);
    }
}

TEST(DamagedFiles, PngReaderStaysInBounds) {
    TempDir dir;
    std::string path = dir.file("src.png");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // A 4-bit palette image with transparency and Adam7 interlacing, so damage can land in PLTE,
    // tRNS and multi-pass decoding.
    png_set_IHDR(png, info, 8, 8, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 7};
        alpha[i] = static_cast<png_byte>(i * 17);
    }
    png_set_PLTE(png, info, palette, 16);
    png_set_tRNS(png, info, alpha, 16, nullptr);
    png_write_info(png, info);
    // The returned pass count tells how often all eight rows must be written for libpng to build
    // the interlaced passes.
    int passes = png_set_interlace_handling(png);
    // 8 pixels at 4 bits pack into 4 bytes per row.
    png_byte row[4];
    for (int p = 0; p < passes; ++p)
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 4; ++x)
                row[x] = static_cast<png_byte>((x * 2 + y) * 17);
            png_write_row(png, row);
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    Bytes good(8192);
    // Reads up to 8192 bytes and shrinks to what fread returned.
    good.resize(std::fread(good.data(), 1, good.size(), in));
    std::fclose(in);
    // The undamaged file must load, so refusals inside hammer come from the damage.
    ASSERT_TRUE(loadPNG(path.c_str()));
    hammer(good, "p.png", loadPNG);
}

} // namespace
