/*
 * Builds small PNGs through libpng and checks what loadPNG turns them into. It checks RGB or RGBA
 * output with 8 bits per channel and the top row first, and that palette alpha becomes a fourth
 * channel. Gray is widened to RGB, a bKGD chunk is composited in and gAMA is corrected. It also
 * checks that broken, lying or oversized files are refused. writePng is the only writer; each test
 * fills a PngSpec, writes it into a TempDir and reads it back.
 */
#include "render/pngimage.h"

#include "fixtures.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace {

// Defaults give a 1x1 8-bit RGB image with no PLTE, tRNS or bKGD chunk; gamma 0 means no gAMA
// chunk.
struct PngSpec {
    int width = 1, height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> palette;
    std::vector<png_byte> transparency; // palette alpha
    bool background = false;
    png_color_16 backgroundColor{};
    double gamma = 0.0;
    Bytes rows; // packed rows as libpng expects them
};

// Optional chunks are written only when their field is set. Rows are split evenly as rows.size() /
// height bytes, so a 2x2 RGB image's 12 bytes become two rows of 6. The ASSERT returns from this
// void function on failure.
void writePng(const std::string& path, const PngSpec& s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.transparency.empty())
        png_set_tRNS(png, info, s.transparency.data(), static_cast<int>(s.transparency.size()), nullptr);
    if (s.background) {
        png_color_16 bg = s.backgroundColor;
        png_set_bKGD(png, info, &bg);
    }
    if (s.gamma > 0)
        png_set_gAMA(png, info, s.gamma);
    png_write_info(png, info);
    size_t rowBytes = s.rows.size() / s.height;
    for (int y = 0; y < s.height; ++y)
        png_write_row(png, const_cast<png_bytep>(s.rows.data() + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(Png, RgbKeepsItsBytesTopRowFirst) {
    TempDir dir;
    PngSpec s;
    s.width = 2;
    s.height = 2;
    // The output must equal the input byte for byte, with no vertical flip.
    s.rows = {255, 0, 0, 0, 255, 0, /* second row */ 0, 0, 255, 10, 20, 30};
    std::string path = dir.file("rgb.png");
    writePng(path, s);
    auto img = loadPNG(path.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 3);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->pixels, s.rows);
}

TEST(Png, PaletteWithTransparencyGainsAnAlphaChannel) {
    TempDir dir;
    PngSpec s;
    s.width = 4;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.bitDepth = 2;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    s.transparency = {255, 0, 128}; // entry 3 has none listed: opaque
    s.rows = {0x1B};                // indices 0, 1, 2, 3
    std::string path = dir.file("pal.png");
    writePng(path, s);
    auto img = loadPNG(path.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 4);
    // Alphas 255, 0 and 128 come from tRNS, and entry 3 gets 255.
    EXPECT_EQ(img->pixels, (Bytes{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 1, 2, 3, 255}));
}

TEST(Png, PaletteWithoutTransparencyIsRgb) {
    TempDir dir;
    PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{9, 8, 7}, {6, 5, 4}};
    // Indices 1 and 0 pick the palette entries in reverse order; without tRNS the result stays at
    // 3 bytes per pixel.
    s.rows = {1, 0};
    std::string path = dir.file("pal8.png");
    writePng(path, s);
    auto img = loadPNG(path.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 3);
    EXPECT_EQ(img->pixels, (Bytes{6, 5, 4, 9, 8, 7}));
}

TEST(Png, GrayAndSixteenBitBecomeEightBitRgb) {
    TempDir dir;
    PngSpec gray;
    gray.width = 2;
    gray.colorType = PNG_COLOR_TYPE_GRAY;
    gray.rows = {0, 200};
    std::string g = dir.file("gray.png");
    writePng(g, gray);
    auto img = loadPNG(g.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 3);
    // Each gray value is copied into all three channels.
    EXPECT_EQ(img->pixels, (Bytes{0, 0, 0, 200, 200, 200}));

    PngSpec deep;
    deep.bitDepth = 16;
    deep.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.rows = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0xFF};
    std::string d = dir.file("deep.png");
    writePng(d, deep);
    img = loadPNG(d.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 4);
    // Each 16-bit channel keeps its high byte: 0x1234 gives 0x12, 0xABCD gives 0xAB, 0x00FF gives
    // 0x00 and 0xFFFF gives 0xFF.
    EXPECT_EQ(img->pixels, (Bytes{0x12, 0xAB, 0x00, 0xFF}));
}

TEST(Png, BackgroundChunkCompositesTheAlphaAway) {
    TempDir dir;
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows = {255, 255, 255, 0}; // fully transparent white
    s.background = true;
    s.backgroundColor.red = 0;
    s.backgroundColor.green = 0;
    s.backgroundColor.blue = 255;
    std::string path = dir.file("bkgd.png");
    writePng(path, s);
    auto img = loadPNG(path.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytesPerPixel, 3);
    // A fully transparent pixel over a blue background comes out exactly blue, and the alpha
    // channel is dropped.
    EXPECT_EQ(img->pixels, (Bytes{0, 0, 255}));
}

TEST(Png, GammaChunkIsCorrectedForTheScreen) {
    TempDir dir;
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = {128};
    s.gamma = 1.0; // linear file shown on a 2.2 screen gets brighter mid-tones
    std::string path = dir.file("gamma.png");
    writePng(path, s);
    auto img = loadPNG(path.c_str());
    ASSERT_TRUE(img);
    // Only a range is checked: mid gray must rise above 150 without reaching white.
    EXPECT_GT(img->pixels[0], 150);
    EXPECT_LT(img->pixels[0], 255);
}

TEST(Png, RefusesBrokenFiles) {
    TempDir dir;
    PngSpec s;
    s.width = 16;
    s.height = 16;
    s.rows.assign(16 * 16 * 3, 0x55);
    std::string good = dir.file("good.png");
    writePng(good, s);
    std::FILE* f = std::fopen(good.c_str(), "rb");
    Bytes whole(4096);
    whole.resize(std::fread(whole.data(), 1, whole.size(), f));
    std::fclose(f);
    ASSERT_TRUE(loadPNG(good.c_str()));

    // The refusals cover half a file, the 8-byte signature alone, a changed signature, a flipped
    // CRC byte, an empty file, a missing file and a null path.
    Bytes truncated(whole.begin(), whole.begin() + whole.size() / 2);
    EXPECT_FALSE(loadPNG(dir.write("cut.png", truncated).c_str())) << "cut in half";
    Bytes headerOnly(whole.begin(), whole.begin() + 8);
    EXPECT_FALSE(loadPNG(dir.write("sig.png", headerOnly).c_str())) << "signature only";
    Bytes badSignature = whole;
    badSignature[1] = 'X';
    EXPECT_FALSE(loadPNG(dir.write("badsig.png", badSignature).c_str())) << "bad signature";
    Bytes badCrc = whole;
    // The signature (8), chunk length (4), type (4) and IHDR data (13) end at byte 28, so the CRC
    // sits at bytes 29 to 32.
    badCrc[29] ^= 0xFF; // inside the header chunk's CRC
    EXPECT_FALSE(loadPNG(dir.write("badcrc.png", badCrc).c_str())) << "header CRC";
    EXPECT_FALSE(loadPNG(dir.write("empty.png", {}).c_str())) << "empty";
    EXPECT_FALSE(loadPNG((dir.path() + "/none.png").c_str())) << "missing";
    EXPECT_FALSE(loadPNG(nullptr));
    // Found by fuzzing: a text chunk whose header claims 2 GB in a file of 62 bytes.
    EXPECT_FALSE(loadPNG("tests/unit/render/data/png-text-chunk-claims-2gb.png")) << "lying text chunk";
}

TEST(Png, RefusesAHeaderThatClaimsMoreThanTheFileCanHold) {
    TempDir dir;
    // A valid 1x1 image whose header then claims 60000 x 60000 pixels: the reader
    // must fail, not try to allocate ten gigabytes.
    PngSpec s;
    s.rows = {1, 2, 3};
    std::string path = dir.file("liar.png");
    writePng(path, s);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Bytes file(4096);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    // IHDR data starts at byte 16: width, height big-endian; recompute its CRC.
    const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    std::copy(size, size + 8, file.begin() + 16);
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, and is stored high
    // byte first in bytes 29 to 32.
    unsigned long crc = crc32(0, file.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    EXPECT_FALSE(loadPNG(dir.write("liar2.png", file).c_str()));
}

TEST(Png, RefusesAnImageAboveThePictureLimitThatTheFileHolds) {
    TempDir dir;
    PngSpec s;
    s.width = 8193;
    s.height = 2;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    // Gray takes one byte per pixel, so 8193 pixels by 2 rows need 8193*2 bytes.
    s.rows.assign(8193 * 2, 200);
    std::string path = dir.file("wide.png");
    writePng(path, s);
    EXPECT_FALSE(loadPNG(path.c_str()));
    // Together with the refusal above, this shows the width limit lies between 8192, which loads,
    // and 8193, which does not.
    s.width = 8192;
    s.rows.assign(8192 * 2, 200);
    // The same registered path is overwritten, so TempDir still removes it once.
    writePng(path, s);
    EXPECT_TRUE(loadPNG(path.c_str()));
}

} // namespace
