/*
 * Checks the texture loaders against a live GL context. Small TGA, BMP and other files are written
 * to a temporary directory, loaded, and the resulting texture is read back through GL queries.
 * infoOf, pixelsOf and parameterOf each bind the texture they inspect, so every check leaves that
 * texture bound. The cases cover upload modes, alpha handling, choosing a reader by extension,
 * failure reporting through the log and message boxes, the per-path caches, screen images without
 * mipmaps, masks, picture scaling and blank textures. Failed loads are counted through the box
 * texts gathered by BoxCapture.
 */
#include "render/texture.h"

#include "base/log.h"
#include "glcontext.h"
#include "unit/render/fixtures.h"

#include <SDL.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Level properties read back by infoOf. A level that was never uploaded reads as width 0, which is
// how the tests tell whether mipmaps exist.
struct TexInfo {
    int width = 0, height = 0, alphaBits = 0;
};

// Binds name to GL_TEXTURE_2D and leaves it bound, so no caller can rely on an earlier binding
// afterwards.
TexInfo infoOf(unsigned name, int level = 0) {
    TexInfo i;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &i.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &i.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_ALPHA_SIZE, &i.alphaBits);
    return i;
}

// Reads level 0 as tightly packed bytes into a buffer of width × height × bytesPerPixel. The
// format and bytesPerPixel must therefore agree: GL_RGB with 3, GL_RGBA with 4.
Bytes pixelsOf(unsigned name, GLenum format, int bytesPerPixel) {
    TexInfo i = infoOf(name);
    Bytes b(static_cast<size_t>(i.width) * i.height * bytesPerPixel);
    // Pack alignment 1 stops GL from padding each row to four bytes. A 2-pixel RGB row is 6 bytes
    // and would otherwise be written as 8, overrunning the buffer sized above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, b.data());
    return b;
}

// Returns one integer texture parameter, binding the texture first just as infoOf does.
int parameterOf(unsigned name, GLenum parameter) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &v);
    return v;
}

// Reads the main log written during one test.
class LogCapture {
public:
    // path_ is built from dir_ in the initialiser list, which works only because dir_ is declared
    // before path_. mainLog then writes into that file for the life of the capture.
    LogCapture() : path_(dir_.file("log.html")) { mainLog.open(path_.c_str()); }
    ~LogCapture() { mainLog.close(); }
    // Returns the whole file as it stands at the moment of the call.
    std::string text() {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    TempDir dir_;
    std::string path_;
};

// Four 3-byte pixels of a 2 × 2 image. The loader reverses each triple, so the first pixel reads
// back as 3, 2, 1.
const Bytes kRgb2x2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // BGR in the file

TEST(Textures, TgaUploadsInFileOrderWithModeParameters) {
    TempDir dir;
    std::string path = dir.write("t.tga", tgaFile(2, 2, 2, 24, kRgb2x2));
    // Each mode is checked on the parameter that tells it apart: 0 gives nearest filtering, 1
    // clamps to edge, and 2 gives linear filtering.
    struct Case {
        int mode;
        GLenum param;
        int expected;
    } cases[] = {
        {0, GL_TEXTURE_MAG_FILTER, GL_NEAREST},   {0, GL_TEXTURE_MIN_FILTER, GL_NEAREST},
        {1, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {1, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        {2, GL_TEXTURE_MAG_FILTER, GL_LINEAR},    {2, GL_TEXTURE_MIN_FILTER, GL_LINEAR},
    };
    for (const Case& c : cases) {
        // loadTexture returns the new texture name, or 0 on failure, and leaves that texture
        // bound, as the next check confirms.
        unsigned t = loadTexture(path.c_str(), c.mode);
        ASSERT_NE(t, 0u);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<unsigned>(bound), t) << "left bound";
        EXPECT_EQ(parameterOf(t, c.param), c.expected) << "mode " << c.mode;
        TexInfo i = infoOf(t);
        EXPECT_EQ(i.width, 2);
        EXPECT_EQ(i.height, 2);
        // Level 1 of a 2 × 2 image is 1 pixel wide, so a nonzero width there proves that mipmaps
        // were built.
        EXPECT_EQ(infoOf(t, 1).width, 1) << "mipmaps in every mode";
        // Each triple comes back reversed while the rows keep file order, giving 3, 2, 1, 6, 5, 4
        // and so on.
        EXPECT_EQ(pixelsOf(t, GL_RGB, 3), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
        glDeleteTextures(1, &t);
    }
    // Another mode: a name, but no image.
    unsigned t = loadTexture(path.c_str(), 7);
    EXPECT_NE(t, 0u);
    EXPECT_EQ(infoOf(t).width, 0);
    glDeleteTextures(1, &t);
}

TEST(Textures, AlphaImagesUploadAsRgba) {
    TempDir dir;
    // A 2 × 1 image at 32 bits per pixel, four bytes per pixel with alpha last.
    std::string path = dir.write("a.tga", tgaFile(2, 2, 1, 32, {10, 20, 30, 255, 10, 20, 30, 100}));
    unsigned t = loadTexture(path.c_str(), 2);
    ASSERT_NE(t, 0u);
    // The opaque pixel keeps its reversed colour, 30, 20, 10. The pixel with alpha 100 reads back
    // as 155 in each colour channel, that is 255 − 100, with its alpha unchanged.
    EXPECT_EQ(pixelsOf(t, GL_RGBA, 4), (Bytes{30, 20, 10, 255, 155, 155, 155, 100}));
    glDeleteTextures(1, &t);
}

TEST(Textures, ExtensionChoosesTheReaderWhateverItsCase) {
    TempDir dir;
    Bytes tga = tgaFile(2, 1, 1, 24, {1, 2, 3});
    BoxCapture boxes;
    // The extension picks the reader regardless of case, so all three spellings reach the TGA
    // reader and load.
    for (const char* name : {"a.tga", "b.TGA", "c.TgA"}) {
        unsigned t = loadTexture(dir.write(name, tga).c_str(), 1);
        EXPECT_NE(t, 0u) << name;
        glDeleteTextures(1, &t);
    }
    // TGA bytes behind a PNG extension go to the PNG reader and fail.
    EXPECT_EQ(loadTexture(dir.write("d.PNG", tga).c_str(), 1), 0u);
    EXPECT_EQ(loadTexture(dir.write("e.png", tga).c_str(), 1), 0u);
    // One box for each failed PNG load, and none from the three TGA loads.
    EXPECT_EQ(boxes.texts().size(), 2u);
}

TEST(Textures, FailuresAreLoggedAndShown) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        std::string logged; // empty: nothing in the log before the box
    } cases[] = {
        {"unsupported", dir.write("x.tar", {1}), "Unsupported image format 'tar': "},
        {"no dot", dir.write("noextension", {1}), "Unknown image format: "},
        {"8-bit tga", dir.write("gray.tga", tgaFile(2, 1, 1, 8, {1})), ""},
        {"missing png", dir.path() + "/missing.png", ""},
    };
    // A fresh LogCapture for each case reopens the log, so each search sees only that case's
    // output.
    for (const Case& c : cases) {
        LogCapture log;
        BoxCapture boxes;
        EXPECT_EQ(loadTexture(c.path.c_str(), 1), 0u) << c.what;
        ASSERT_EQ(boxes.texts().size(), 1u) << c.what;
        // Every failure shows the same prefix followed by the exact path that was passed in.
        EXPECT_EQ(boxes.texts()[0], "Ошибка при загрузке текстуры: " + c.path) << c.what;
        if (!c.logged.empty()) {
            EXPECT_NE(log.text().find(c.logged + c.path), std::string::npos) << c.what;
        }
    }
    BoxCapture boxes;
    // A null path returns 0 without showing any box.
    EXPECT_EQ(loadTexture(nullptr, 1), 0u);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST(Textures, CachesLoadOnceAndRememberFailures) {
    TempDir dir;
    std::string good = dir.write("g.tga", tgaFile(2, 1, 1, 24, {1, 2, 3}));
    std::string bad = dir.path() + "/gone.tga";
    TextureMap map;
    BoxCapture boxes;
    // The cached loader uses mode 1 by default, as the clamp-to-edge wrap checked below shows.
    unsigned first = loadTextureCached(good, map);
    // The second call returns the stored name instead of loading the file again.
    unsigned again = loadTextureCached(good, map);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(parameterOf(first, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << "loaded in mode 1";
    // A failed load is stored as 0, so the repeated call neither retries nor shows a second box.
    EXPECT_EQ(loadTextureCached(bad, map), 0u);
    EXPECT_EQ(loadTextureCached(bad, map), 0u);
    EXPECT_EQ(boxes.texts().size(), 1u) << "a broken file is reported once";
    // Both the good path and the bad path have entries in the map.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(bad), 0u);
}

TEST(Textures, ScreenImagesLoadWithoutMipmapsAndModelTexturesWithTheOneLevelFilter) {
    TempDir dir;
    // 3 x 1: a size mipmapping would have scaled to a power of two.
    std::string path = dir.write("s.tga", tgaFile(2, 3, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::string mask = dir.write("sm.tga", tgaFile(2, 1, 1, 32, {10, 20, 30, 200}));
    TextureMap images, masks, models;
    BoxCapture boxes;
    // Passing false loads without mipmaps. The width stays 3, minification is linear and the wrap
    // clamps to edge.
    const unsigned screen = loadTextureCached(path, images, false);
    ASSERT_NE(screen, 0u);
    EXPECT_EQ(infoOf(screen).width, 3);
    EXPECT_EQ(infoOf(screen, 1).width, 0) << "no mipmaps";
    EXPECT_EQ(parameterOf(screen, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameterOf(screen, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(pixelsOf(screen, GL_RGB, 3), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    // The screen mask also turns alpha into the colour, 255 − 200 = 55, and it has no level 1.
    const unsigned screenMask = loadMaskTextureCached(mask, masks, false);
    EXPECT_EQ(pixelsOf(screenMask, GL_RGBA, 4), (Bytes{55, 55, 55, 200}));
    EXPECT_EQ(infoOf(screenMask, 1).width, 0);
    // Unlike the mask cache, this cache shows a box for a missing image.
    EXPECT_EQ(loadTextureCached(dir.path() + "/gone.tga", images, false), 0u);
    EXPECT_EQ(boxes.texts().size(), 1u);

    // Without the flag the same file loads with mipmaps and GL_LINEAR_MIPMAP_NEAREST minification.
    // It goes into a separate map, so the screen entry is not reused.
    const unsigned model = loadTextureCached(path, models);
    EXPECT_GT(infoOf(model, 1).width, 0) << "mipmaps";
    EXPECT_EQ(parameterOf(model, GL_TEXTURE_MIN_FILTER), static_cast<int>(GL_LINEAR_MIPMAP_NEAREST));
}

TEST(Textures, MaskCacheUsesTheInvertedAlpha) {
    TempDir dir;
    std::string path = dir.write("m.tga", tgaFile(2, 1, 1, 32, {10, 20, 30, 200}));
    TextureMap masks;
    BoxCapture boxes;
    // The mask keeps alpha 200 and fills each colour channel with 255 − 200 = 55, as the readback
    // below checks. The repeated call returns the cached name.
    unsigned t = loadMaskTextureCached(path, masks);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(loadMaskTextureCached(path, masks), t);
    EXPECT_EQ(pixelsOf(t, GL_RGBA, 4), (Bytes{55, 55, 55, 200}));
    // A missing mask is 0 without a message.
    EXPECT_EQ(loadMaskTextureCached(dir.path() + "/none.tga", masks), 0u);
    EXPECT_TRUE(boxes.texts().empty());
    // Modes 0 and 2 upload one level, without alpha.
    unsigned flat = loadMaskTGATexture(path.c_str(), 0);
    EXPECT_EQ(infoOf(flat).alphaBits, 0);
    EXPECT_EQ(infoOf(flat, 1).width, 0);
    glDeleteTextures(1, &flat);
}

// Writes a w × h 24-bit BMP filled with the colour 40, 80, 120 through SDL and returns its path.
// Errors from SDL are not checked.
std::string writeBmp(TempDir& dir, const char* name, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 80, 120));
    std::string path = dir.file(name);
    SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

TEST(Textures, PicturesBecomePowerOfTwoTextures) {
    TempDir dir;
    std::string path = writeBmp(dir, "p.bmp", 300, 200);
    // In mode 1, a 300 × 200 picture is stored as 256 × 256 with a level 1 that is 128 wide. It
    // keeps an alpha channel, and its first pixel reads 40, 80, 120, 255.
    unsigned clamp = loadTexture(path.c_str(), 1);
    ASSERT_NE(clamp, 0u);
    TexInfo i = infoOf(clamp);
    EXPECT_EQ(i.width, 256);
    EXPECT_EQ(i.height, 256);
    EXPECT_GT(i.alphaBits, 0);
    EXPECT_EQ(infoOf(clamp, 1).width, 128);
    Bytes px = pixelsOf(clamp, GL_RGBA, 4);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{40, 80, 120, 255}));

    unsigned nearest = loadTexture(path.c_str(), 0);
    EXPECT_EQ(infoOf(nearest).alphaBits, 0) << "alpha dropped in modes 0 and 2";
    EXPECT_EQ(parameterOf(nearest, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    unsigned linear = loadTexture(path.c_str(), 2);
    EXPECT_EQ(parameterOf(linear, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    unsigned names[3] = {clamp, nearest, linear};
    glDeleteTextures(3, names);
}

TEST(Textures, MetafilesAndBrokenPicturesFailWithThePictureMessage) {
    TempDir dir;
    // Metafiles, a truncated JPEG header and a missing GIF all end with the picture reader's
    // message, which adds the failing function's name after the common prefix and path.
    for (std::string path : {dir.write("m.emf", Bytes(100, 1)), dir.write("m.wmf", Bytes(100, 1)),
                             dir.write("bad.jpg", {0xFF, 0xD8, 0xFF}), dir.path() + "/none.gif"}) {
        BoxCapture boxes;
        EXPECT_EQ(loadTexture(path.c_str(), 1), 0u) << path;
        ASSERT_EQ(boxes.texts().size(), 1u) << path;
        EXPECT_NE(boxes.texts()[0].find("Ошибка при загрузке текстуры: " + path +
                                        " (function OleLoadPicturePath failed)"),
                  std::string::npos)
            << boxes.texts()[0];
    }
}

TEST(Textures, BlankTextureIsZeroAtTheAskedSize) {
    // Requests 64 × 32 with 3 channels in GL_RGB. The texture is linear-filtered both ways and
    // every byte reads 0.
    unsigned t = createBlankTexture(64, 32, 3, GL_RGB);
    ASSERT_NE(t, 0u);
    TexInfo i = infoOf(t);
    EXPECT_EQ(i.width, 64);
    EXPECT_EQ(i.height, 32);
    EXPECT_EQ(parameterOf(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameterOf(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    Bytes px = pixelsOf(t, GL_RGB, 3);
    // Counting zeros over the whole buffer checks every byte, not just the first pixel.
    EXPECT_EQ(std::count(px.begin(), px.end(), 0), static_cast<long>(px.size()));
    glDeleteTextures(1, &t);
}

} // namespace
