#include "render/picture.h"

#include "fixtures.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

TEST(PictureSize, NearestPowerOfTwoCappedByTheMaximum) {
    struct Case {
        int side, max, expected;
    } cases[] = {
        {300, 4096, 256}, {200, 4096, 256}, {181, 4096, 128}, {182, 4096, 256}, {256, 4096, 256},
        {1, 4096, 1},     {3, 4096, 4},     {1000, 256, 256}, {257, 256, 256},  {256, 256, 256},
        {383, 4096, 512}, {363, 4096, 512}, {362, 4096, 256}, {0, 4096, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureTextureSide(c.side, c.max), c.expected) << c.side << " with maximum " << c.max;
}

// A BMP whose rows are red on top and blue at the bottom, written through SDL.
std::string writeBmp(TempDir& dir, const char* name, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<unsigned char*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < w; ++x) {
            bool top = y < h / 2;
            row[x * 3 + 0] = top ? 255 : 0;
            row[x * 3 + 1] = 0;
            row[x * 3 + 2] = top ? 0 : 255;
        }
    }
    std::string path = dir.file(name);
    SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

TEST(Picture, StretchesToPowersOfTwoBottomRowFirstOpaque) {
    TempDir dir;
    std::string path = writeBmp(dir, "p.bmp", 300, 200);
    auto img = decodePicture(path.c_str(), 4096);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->height, 256);
    EXPECT_EQ(img->bytesPerPixel, 4);
    ASSERT_EQ(img->pixels.size(), 256u * 256u * 4u);
    const unsigned char* firstRow = img->pixels.data();
    const unsigned char* lastRow = img->pixels.data() + 255 * 256 * 4;
    // The picture's bottom (blue) comes first, its top (red) last.
    EXPECT_EQ(Bytes(firstRow, firstRow + 4), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Bytes(lastRow + 100 * 4, lastRow + 101 * 4), (Bytes{255, 0, 0, 255}));
    for (size_t i = 3; i < img->pixels.size(); i += 4)
        ASSERT_EQ(img->pixels[i], 255);
}

TEST(Picture, MaximumTextureSizeCapsALargeSide) {
    TempDir dir;
    std::string path = writeBmp(dir, "wide.bmp", 1000, 8);
    auto img = decodePicture(path.c_str(), 256);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->height, 8);
}

TEST(Picture, RefusesWhatItCannotDecode) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"metafile", dir.write("a.emf", Bytes(64, 1))},
        {"old metafile", dir.write("a.WMF", Bytes(64, 1))},
        {"garbage", dir.write("g.bmp", Bytes{'B', 'M', 1, 2, 3})},
        {"empty", dir.write("e.jpg", {})},
        {"missing", dir.path() + "/missing.gif"},
        {"network path", "http://example/a.bmp"},
        // Formats SDL_image knows but the game's pictures never come in; its SVG
        // reader leaks on this one (found by fuzzing).
        {"svg behind a gif-like start", "tests/unit/render/data/svg-behind-gif-magic.gif"},
        {"svg", dir.write("s.bmp", Bytes{'<', 's', 'v', 'g', ' ', 'w', 'i', 'd', 't', 'h', '=', '"', '4', '"',
                                         '/', '>'})},
        {"tiff", dir.write("t.jpg", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0})},
        // GIF: SDL_image's decoder frees memory it does not own on this one, and
        // allocates what the others' frames claim (all found by fuzzing).
        {"gif", "tests/fuzz/picture/corpus/palette.gif"},
        {"gif with a broken LZW stream", "tests/unit/render/data/gif-lzw-bad-free.gif"},
        {"gif frame of 18759 x 14406", "tests/unit/render/data/gif-frame-18759x14406.gif"},
        {"gif with a large second frame", "tests/unit/render/data/gif-second-frame-2048x1536.gif"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodePicture(c.path.c_str(), 4096, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Headers that ask for gigabytes are refused before a decoder allocates: the
// seeds with their sizes changed, after fuzzing found a GIF frame of 18759 x
// 14406 pixels in 151 bytes.
TEST(Picture, HugeSizesInTheHeaderAreRefusedBeforeDecoding) {
    for (const char* path :
         {"tests/unit/render/data/jpeg-frame-60000x60000.jpg", "tests/unit/render/data/bmp-100000x100000.bmp",
          "tests/unit/render/data/icon-entry-30000x30000.ico"}) {
        std::string error;
        EXPECT_FALSE(decodePicture(path, 4096, &error)) << path;
        EXPECT_NE(error.find("too large"), std::string::npos) << path << ": " << error;
    }
    // A caller may ask for a smaller limit.
    std::string error;
    EXPECT_FALSE(decodePicture("tests/fuzz/picture/corpus/icon.ico", 4096, &error, 255));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    // The same files with their real sizes load.
    for (const char* path : {"tests/fuzz/picture/corpus/rgb.jpg", "tests/fuzz/picture/corpus/rgb.bmp",
                             "tests/fuzz/picture/corpus/icon.ico"}) {
        std::string error;
        EXPECT_TRUE(decodePicture(path, 4096, &error)) << path << ": " << error;
    }
}

} // namespace
