/*
 * Draws text with the raster and texture fonts into the shared test frame, then reads the pixels
 * back to check placement, colour, size, styles and the handling of broken fonts. Each test starts
 * with a top-left-origin orthographic projection over the kFrameSize square, a black frame and
 * white as the current colour. readPixel counts rows from the bottom, so litPixels and pixelsOf
 * flip every row they read. Fonts come from buildDebugFont, from getFont's table that shares one
 * font per face and height, or from direct construction.
 */
#include "render/font.h"

#include "base/text1251.h"
#include "glcontext.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Pixel coordinates with the origin top left, as the 2D screens draw.
class Fonts : public ::testing::Test {
protected:
    // glOrtho has bottom kFrameSize and top 0, so y grows downward just as the 2D screens expect.
    void SetUp() override {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kFrameSize, kFrameSize, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        clearFrame(0, 0, 0);
        glColor3f(1, 1, 1);
    }
    // Puts the projection back to identity so later tests in the same context start from the
    // default.
    void TearDown() override {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    // Lit pixels inside a rectangle given top-left based.
    static int litPixels(int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (readPixel(x, kFrameSize - 1 - y)[0] > 128)
                    ++count;
        return count;
    }
    // One character per pixel, row by row, so two glyphs can be compared as whole strings.
    static std::string pixelsOf(int x0, int y0, int x1, int y1) {
        std::string s;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                s += readPixel(x, kFrameSize - 1 - y)[0] > 128 ? '#' : '.';
        return s;
    }
};

TEST_F(Fonts, DebugFontResolvesArialAndHasWidths) {
    buildDebugFont();
    EXPECT_NE(debugFont.listBase(), 0u);
    EXPECT_FALSE(debugFont.fontFile().empty());
    // The Arial request resolves to a Liberation font file.
    EXPECT_NE(debugFont.fontFile().find("Liberation"), std::string::npos) << debugFont.fontFile();
    EXPECT_GT(debugFont.charWidth('W'), debugFont.charWidth('i'));
    EXPECT_GT(debugFont.charWidth(' '), 0);
    // Ж is converted to its CP1251 byte first; a positive width shows the Cyrillic range was built
    // too.
    unsigned char zhe = unicodeToCp1251(U'Ж');
    EXPECT_GT(debugFont.charWidth(zhe), 0);
    // Text width is the plain sum of the character advances.
    EXPECT_EQ(debugFont.textWidth("ab"), debugFont.charWidth('a') + debugFont.charWidth('b'));
    EXPECT_FALSE(debugFont.symbolCharset());
}

TEST_F(Fonts, PrintsVisibleGlyphsInTheCurrentColourOnTheBaseline) {
    buildDebugFont();
    glColor3f(1, 1, 0);
    debugFont.print(20, 40, "Hello");
    // Baseline at y + 10 = 50: capitals rise above it, nothing hangs far below.
    EXPECT_GT(litPixels(20, 36, 80, 51), 40);
    // Nothing is lit at row 55 or below, nor above row 30.
    EXPECT_EQ(litPixels(0, 55, kFrameSize, kFrameSize), 0);
    EXPECT_EQ(litPixels(0, 0, kFrameSize, 30), 0);
    Rgba some{};
    // The outer loop stops once a lit pixel is stored, because its red channel is then non-zero.
    for (int x = 20; x < 80 && some[0] == 0; ++x)
        for (int y = 36; y < 51; ++y) {
            Rgba p = readPixel(x, kFrameSize - 1 - y);
            if (p[0] > 128) {
                some = p;
                break;
            }
        }
    // The glyph is drawn in the current colour: yellow with full alpha.
    EXPECT_EQ(some, (Rgba{255, 255, 0, 255}));
}

TEST_F(Fonts, CyrillicBytesPrintTheirOwnLetters) {
    buildDebugFont();
    std::string zhe = utf8ToCp1251("Ж"), sha = utf8ToCp1251("Ш"), word = utf8ToCp1251("Жук");
    debugFont.print(10, 30, zhe.c_str());
    std::string zhePixels = pixelsOf(10, 15, 40, 45);
    clearFrame(0, 0, 0);
    debugFont.print(10, 30, sha.c_str());
    std::string shaPixels = pixelsOf(10, 15, 40, 45);
    EXPECT_GT(std::count(zhePixels.begin(), zhePixels.end(), '#'), 20);
    EXPECT_GT(std::count(shaPixels.begin(), shaPixels.end(), '#'), 20);
    // Identical patterns would mean both bytes drew the same glyph.
    EXPECT_NE(zhePixels, shaPixels);
    clearFrame(0, 0, 0);
    debugFont.print(10, 100, word.c_str());
    int wordWidth = debugFont.textWidth(word.c_str());
    // The last third of the word's advance is probed, from row 85 down past the baseline at 110.
    EXPECT_GT(litPixels(10 + 2 + wordWidth * 2 / 3, 85, 10 + 2 + wordWidth, 112), 5)
        << "the last letter drew too";
}

TEST_F(Fonts, TableSharesFontsByFaceAndHeight) {
    CRasterFont* a = getFont("Arial", 16);
    CRasterFont* b = getFont("Arial", 16);
    CRasterFont* c = getFont("Arial", 18);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Table keys join the face and the height with an asterisk.
    EXPECT_EQ(fontMap.count("Arial*16"), 1u);
    EXPECT_EQ(fontMap.count("Arial*18"), 1u);
    EXPECT_GT(c->charWidth('M'), a->charWidth('M'));
    // A symbol face reports the symbol charset.
    EXPECT_TRUE(getFont("wingdings", 16)->symbolCharset());
}

TEST_F(Fonts, HeightIsTheCellHeight) {
    // Capital H of a 32-pixel cell is about 70% of the em, which is 32 * 2048 / 2288.
    CRasterFont big("Arial", 32, FW_NORMAL, false, false, false);
    big.print(10, 100, "H");
    int top = -1, bottom = -1;
    for (int y = 60; y < 130; ++y) {
        if (litPixels(10, y, 50, y + 1) > 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0);
    // Worked example: the em is 32 * 2048 / 2288, about 28.6 pixels, and 70% of that is about 20,
    // which is why 18 to 22 is accepted.
    int capHeight = bottom - top + 1;
    EXPECT_GE(capHeight, 18);
    EXPECT_LE(capHeight, 22);
    EXPECT_EQ(bottom, 109) << "the baseline is 10 pixels below the given y";
}

TEST_F(Fonts, BoldUnderlineAndStrikeOutChangeTheGlyphs) {
    CRasterFont plain("Arial", 20, FW_NORMAL, false, false, false);
    CRasterFont bold("Arial", 20, FW_BOLD, false, false, false);
    CRasterFont underlined("Arial", 20, FW_NORMAL, false, true, false);
    CRasterFont struck("Arial", 20, FW_NORMAL, false, false, true);
    auto ink = [&](CRasterFont& f) {
        clearFrame(0, 0, 0);
        f.print(10, 40, "ooo");
        // Each font gets a fresh frame, so the returned count holds only its own ink.
        return litPixels(0, 10, 120, 70);
    };
    int base = ink(plain);
    EXPECT_GT(ink(bold), base + 10);
    EXPECT_GT(ink(underlined), base + 10);
    EXPECT_GT(ink(struck), base + 10);
    // The underline lies below the baseline (y 50), across the advance.
    clearFrame(0, 0, 0);
    underlined.print(10, 40, "ooo");
    // The probe spans textWidth - 4 columns in rows 51 to 54, and more than textWidth - 8 lit
    // pixels means the line runs nearly the whole way across.
    EXPECT_GT(litPixels(14, 51, 14 + underlined.textWidth("ooo") - 4, 55), underlined.textWidth("ooo") - 8);
}

TEST_F(Fonts, PrintfFormatsAndCutsLongTexts) {
    buildDebugFont();
    fontPrintf(&debugFont, 0, 0, "FPS: %s", "60");
    EXPECT_GT(litPixels(0, 0, 60, 12), 10);
    clearFrame(0, 0, 0);
    std::string longText(2000, 'W');
    // A 2000-character argument must still print, filling the row across the frame.
    fontPrintf(&debugFont, 0, 50, "%s", longText.c_str());
    EXPECT_GT(litPixels(0, 45, kFrameSize, 60), 50);
    // A null font is accepted; the test only requires the call to return.
    fontPrintf(nullptr, 0, 0, "nothing");
}

TEST_F(Fonts, BrokenFontsPrintNothing) {
    // Neither the default-constructed font nor the zero-height one may draw anything or report a
    // width.
    CRasterFont none;
    none.print(10, 10, "abc");
    CRasterFont zero("Arial", 0, FW_NORMAL, false, false, false);
    zero.print(10, 10, "abc");
    EXPECT_EQ(zero.charWidth('a'), 0);
    EXPECT_EQ(litPixels(0, 0, kFrameSize, kFrameSize), 0);
}

TEST_F(Fonts, TextureFontWithoutItsTextureReports) {
    // The texts are recorded while boxes lives; two are expected here, the texture error naming
    // the missing path and then the font build error.
    BoxCapture boxes;
    CTexFont font;
    font.build("Data/no-such-font.tga", 16);
    EXPECT_EQ(font.texture(), 0u);
    EXPECT_EQ(font.listBase(), 0u);
    ASSERT_EQ(boxes.texts().size(), 2u);
    EXPECT_NE(boxes.texts()[0].find("Ошибка при загрузке текстуры: Data/no-such-font.tga"),
              std::string::npos);
    EXPECT_NE(boxes.texts()[1].find("Невозможно создать текстурный шрифт"), std::string::npos);
    // Printing with the unbuilt font leaves the frame black.
    font.print(0, 0, "abc");
    EXPECT_EQ(litPixels(0, 0, kFrameSize, kFrameSize), 0);
}

} // namespace
