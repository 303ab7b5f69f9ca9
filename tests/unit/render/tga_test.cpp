/*
 * Drives loadTGA and loadMaskTGA through small TGA files built by tgaFile and written into a
 * TempDir. The tests cover single-pixel decoding at each depth in both uncompressed and RLE form,
 * how run and raw packets fill the image, row order and skipping the identifier. They also cover
 * the many inputs both loaders must refuse. Expected pixels are RGB or RGBA in file row order.
 */
#include "render/tga.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

struct PixelCase {
    const char* what;
    int type, bits;
    Bytes data;
    int bytesPerPixel;
    Bytes expected;
};

class TgaPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TgaPixels, DecodesOnePixel) {
    const PixelCase& c = GetParam();
    TempDir dir;
    // tgaFile takes type, width, height, bits and pixel data; type 2 is uncompressed true-colour
    // and 10 its RLE form, as in the TGA format.
    std::string path = dir.write("p.tga", tgaFile(c.type, 1, 1, c.bits, c.data));
    auto img = loadTGA(path.c_str());
    ASSERT_TRUE(img.has_value()) << c.what;
    EXPECT_EQ(img->width, 1);
    EXPECT_EQ(img->height, 1);
    EXPECT_EQ(img->bytesPerPixel, c.bytesPerPixel) << c.what;
    EXPECT_EQ(img->pixels, c.expected) << c.what;
}

// Translucent 32-bit pixels expect 255 - A in each colour channel (A = 100 gives 155), and A = 0
// gives white, while an RLE run of that pixel expects A itself. 16-bit data is little-endian: the
// pure red bytes 0x00, 0x7C form 0x7C00, whose five red bits are all set, and 31 shifted left by 3
// gives 248. A packet byte with the high bit set is a run of (low seven bits + 1) copies, so 0x80
// is a run of one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaPixels,
    ::testing::Values(
        PixelCase{"24-bit BGR becomes RGB", 2, 24, {10, 20, 30}, 3, {30, 20, 10}},
        PixelCase{"32-bit opaque is swapped", 2, 32, {10, 20, 30, 255}, 4, {30, 20, 10, 255}},
        PixelCase{"32-bit translucent becomes 255 - A", 2, 32, {10, 20, 30, 100}, 4, {155, 155, 155, 100}},
        PixelCase{"32-bit transparent becomes white", 2, 32, {10, 20, 30, 0}, 4, {255, 255, 255, 0}},
        PixelCase{"16-bit white", 2, 16, {0xFF, 0x7F}, 3, {248, 248, 248}},
        PixelCase{"16-bit pure red", 2, 16, {0x00, 0x7C}, 3, {248, 0, 0}},
        PixelCase{"16-bit pure green", 2, 16, {0xE0, 0x03}, 3, {0, 248, 0}},
        PixelCase{"RLE run of a translucent pixel becomes A",
                  10,
                  32,
                  {0x80, 10, 20, 30, 100},
                  4,
                  {100, 100, 100, 100}},
        PixelCase{"RLE raw packet of an opaque pixel is swapped",
                  10,
                  32,
                  {0x00, 10, 20, 30, 255},
                  4,
                  {30, 20, 10, 255}},
        PixelCase{"RLE 24-bit", 10, 24, {0x80, 1, 2, 3}, 3, {3, 2, 1}},
        PixelCase{"RLE 16-bit", 10, 16, {0x80, 0x00, 0x7C}, 3, {248, 0, 0}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return "case" + std::to_string(info.index); });

TEST(Tga, RunAndRawPacketsFillTheImageInOrder) {
    TempDir dir;
    // 2x2: a run of three red pixels, then one raw blue pixel.
    Bytes data = {0x82, 0, 0, 255, 0x00, 255, 0, 0};
    // 0x82 is a run of three copies of the stored bytes 0, 0, 255, and 0x00 a raw packet of one,
    // so the 2x2 image is three red pixels then one blue.
    auto img = loadTGA(dir.write("rle.tga", tgaFile(10, 2, 2, 24, data)).c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255}));
}

TEST(Tga, RowsKeepTheFileOrder) {
    TempDir dir;
    // Two rows of one pixel: first stored row red, second green; no flip.
    Bytes data = {0, 0, 255, 0, 255, 0};
    auto img = loadTGA(dir.write("rows.tga", tgaFile(2, 1, 2, 24, data)).c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{255, 0, 0, 0, 255, 0}));
}

TEST(Tga, SkipsTheIdentifier) {
    TempDir dir;
    // The last argument is a five-byte identifier that has to be skipped before the pixel data
    // starts.
    auto img = loadTGA(dir.write("id.tga", tgaFile(2, 1, 1, 24, {1, 2, 3}, "hello")).c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{3, 2, 1}));
}

TEST(Tga, RunPastTheLastPixelIsCutAtTheImageEnd) {
    TempDir dir;
    // A run of 128 pixels in a 2x1 image must not write past the two pixels.
    auto img = loadTGA(dir.write("long.tga", tgaFile(10, 2, 1, 24, {0xFF, 9, 8, 7})).c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{7, 8, 9, 7, 8, 9}));
}

TEST(Tga, RefusesWhatItCannotRead) {
    TempDir dir;
    // Both loaders must refuse every case. These include unsupported 8-bit depths and short
    // headers. Some give less data than the header claims: a 4x4 24-bit image needs 48 bytes but
    // gets 20, a raw packet of two 32-bit pixels needs 8 bytes but gets 5, and the second packet
    // byte of a 2x1 image is absent. Others have zero sides, sizes a tiny file cannot back, or
    // sides over the limit.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"8-bit", tgaFile(2, 1, 1, 8, {1})},
        {"colour-mapped 8-bit", tgaFile(1, 1, 1, 8, {1})},
        {"RLE 8-bit", tgaFile(10, 1, 1, 8, {0x80, 1})},
        {"header cut short", Bytes{0, 0, 2, 0, 0, 0}},
        {"empty file", Bytes{}},
        {"uncompressed rows cut short", tgaFile(2, 4, 4, 24, Bytes(20, 7))},
        {"16-bit rows cut short", tgaFile(2, 3, 3, 16, Bytes(5, 7))},
        {"RLE data cut short", tgaFile(10, 2, 1, 32, {0x01, 1, 2, 3, 4, 5})},
        {"RLE header byte missing", tgaFile(10, 2, 1, 24, {0x80, 1, 2, 3})},
        {"zero width", tgaFile(2, 0, 5, 24, {})},
        {"zero height", tgaFile(2, 5, 0, 24, {})},
        {"huge size claimed by a tiny file", tgaFile(2, 65535, 65535, 32, Bytes(64, 1))},
        {"huge RLE size claimed by a tiny file", tgaFile(10, 65535, 65535, 32, {0xFF, 1, 2, 3, 4})},
        // Wider than the picture limit, with every pixel there.
        {"side above the limit", tgaFile(2, 8193, 1, 24, Bytes(8193 * 3, 7))},
        {"RLE side above the limit", tgaFile(10, 1, 8193, 24,
                                             [] {
                                                 Bytes runs;
                                                 // 65 runs of 128 pixels give 8320 pixels, enough for
                                                 // all 8193 rows, so the side alone has to cause the
                                                 // refusal.
                                                 for (int i = 0; i < 65; ++i)
                                                     runs.insert(runs.end(), {0xFF, 1, 2, 3});
                                                 return runs;
                                             }())},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("bad.tga", c.file);
        EXPECT_FALSE(loadTGA(path.c_str()).has_value()) << c.what;
        EXPECT_FALSE(loadMaskTGA(path.c_str()).has_value()) << c.what;
    }
    EXPECT_FALSE(loadTGA((dir.path() + "/missing.tga").c_str()));
    EXPECT_FALSE(loadTGA(nullptr));
}

TEST(TgaMask, InvertsAlphaOfUncompressedPixelsAndOnlySwapsRle) {
    TempDir dir;
    // The mask loader gives 255 - A as gray only for uncompressed 32-bit pixels (A = 200 gives 55,
    // A = 255 black). RLE pixels are only swapped to RGB, and 24-bit data comes back swapped.
    struct Case {
        const char* what;
        Bytes file;
        Bytes expected;
    } cases[] = {
        {"uncompressed 32-bit: 255 - A as gray", tgaFile(2, 1, 1, 32, {10, 20, 30, 200}), {55, 55, 55, 200}},
        {"uncompressed opaque: black", tgaFile(2, 1, 1, 32, {10, 20, 30, 255}), {0, 0, 0, 255}},
        {"RLE: plain swap, no alpha test", tgaFile(10, 1, 1, 32, {0x80, 10, 20, 30, 100}), {30, 20, 10, 100}},
        {"24-bit: the gray image as it is", tgaFile(2, 1, 1, 24, {10, 20, 30}), {30, 20, 10}},
    };
    for (const Case& c : cases) {
        auto img = loadMaskTGA(dir.write("m.tga", c.file).c_str());
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(img->pixels, c.expected) << c.what;
    }
}

} // namespace
