// Widgets drawn in a real window: the pixels read back show each widget's look.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "app/view2d.h"
#include "gui/guidraw.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"
#include "platform/platform.h"
#include "render/font.h"
#include "render/renderpath.h"
#include "render/shader.h"

namespace {

// Window size in pixels; pixelAt flips rows against H, and resizeObjects(W, H) scales the layouts
// to it.
constexpr int W = 800;
constexpr int H = 600;

// Do-nothing handler for setShaderExitHandler, so the code it is given is simply dropped.
void ignoreExit(int) {}

// Runs the platform, window, shader and font set-up once per process; later calls return the
// cached result, so after one failure every later test skips rather than trying again.
bool setUpWindow() {
    static int state = 0; // 0 untried, 1 ready, 2 failed
    if (state)
        return state == 1;
    // Marked failed before any step runs, so each early return below leaves the failure cached.
    state = 2;
    // With no X display set, nothing is attempted.
    if (!std::getenv("DISPLAY") || !platformInit())
        return false;
    appWindow.width = W;
    appWindow.height = H;
    WindowRequest request;
    request.width = W;
    request.height = H;
    if (!createPlatformWindow(appWindow, request))
        return false;
    showPlatformWindow(appWindow);
    setShaderExitHandler(ignoreExit);
    if (!initShaders())
        return false;
    buildDebugFont();
    // The viewport covers the whole window, so one 2D unit lands on one read-back pixel.
    glViewport(0, 0, W, H);
    state = 1;
    return true;
}

struct Rgb {
    int r, g, b;
};

// GL counts rows from the bottom, so a row from the top is flipped: with H 600, yFromTop 75 reads
// GL row 524.
Rgb pixelAt(int x, int yFromTop) {
    unsigned char p[3] = {0, 0, 0};
    // Pixels are packed without row padding into the 3-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, H - 1 - yFromTop, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Compares each channel separately; the default of 8 absorbs rounding from tinting and blending.
bool near(const Rgb& c, int r, int g, int b, int tolerance = 8) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// A 4 x 4 uncompressed 24-bit TGA of one colour.
std::string writeTga(const std::string& name, unsigned char r, unsigned char g, unsigned char b) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int i = 0; i < 16; ++i) {
        // TGA stores each pixel as blue, green, red.
        const unsigned char bgr[3] = {b, g, r};
        out.write(reinterpret_cast<const char*>(bgr), 3);
    }
    return path;
}

class GuiWidgetsGL : public ::testing::Test {
protected:
    void SetUp() override {
        if (!setUpWindow())
            GTEST_SKIP() << "no X display or OpenGL context available";
        // Clears errors left pending, so the checks after drawing see only errors raised by the
        // test.
        glGetError(); // what the window set-up left behind
        // A 0.5 gray clear reads back as about 128 in every channel.
        clear(0.5f);
    }
    void clear(float gray) {
        glClearColor(gray, gray, gray, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Writes the text to a temporary file, loads the screen from it and then deletes the file,
    // whether the load succeeded or not.
    bool load(Interface& screen, const std::string& text) {
        // One file per process: ctest runs these tests side by side.
        const std::string path = ::testing::TempDir() + "gl_screen_" + std::to_string(getpid()) + ".txt";
        std::ofstream(path) << text;
        const bool loaded = screen.loadInterface(path);
        std::remove(path.c_str());
        return loaded;
    }
    void draw(Interface& screen) {
        begin2D();
        screen.draw();
        end2D();
        // Waits for the drawing to finish before pixels are read back.
        glFinish();
    }
};

TEST_F(GuiWidgetsGL, AButtonDrawsItsTintedQuadAndItsLookFollowsTheMouse) {
    // The screen owns the button as a member and registers it with addObject before the text is
    // loaded.
    struct S : Interface {
        S() { addObject(&button); }
        IButton button;
    } screen;
    const std::string green = writeTga("gl_green.tga", 0, 255, 0);
    ASSERT_TRUE(
        load(screen, "object IButton Go\nLeft = 200\nTop = 100\nWidth = 200\nHeight = 100\nEnable = 1\n"
                     "Tex_common = '" +
                         green +
                         "'\nColor_common = 1 0 1 1\nColor_pointed = 1 1 1 1\n"
                         "end\nend\n"));
    // A zero name would mean the TGA written above failed to load.
    ASSERT_NE(screen.button.texCommon, 0u);
    screen.resizeObjects(W, H); // design 1600 x 1200 shown at 800 x 600: half size
    // Left 200 halved gives 100, so the button covers x 100 to 200 and y 50 to 100.
    EXPECT_EQ(screen.button.rect.left, 100);
    draw(screen);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Inside: the green texture tinted magenta leaves black; outside: the gray screen.
    const Rgb inside = pixelAt(150, 75);
    EXPECT_TRUE(near(inside, 0, 0, 0)) << describe(inside);
    // Column 90 lies just left of the button's edge at 100.
    const Rgb outside = pixelAt(90, 75);
    EXPECT_TRUE(near(outside, 128, 128, 128)) << describe(outside);

    // The mouse over it: the pointed tint (white) shows the texture itself.
    inputState.mouseX = 150;
    inputState.mouseY = 75;
    // update works out which object is under the mouse.
    screen.update(0);
    EXPECT_EQ(screen.hovered, &screen.button);
    clear(0.5f);
    draw(screen);
    const Rgb pointed = pixelAt(150, 75);
    EXPECT_TRUE(near(pointed, 0, 255, 0)) << describe(pointed);

    // Disabled: black by default.
    screen.button.enabled = false;
    clear(0.5f);
    draw(screen);
    EXPECT_TRUE(near(pixelAt(150, 75), 0, 0, 0)) << describe(pixelAt(150, 75));
}

TEST_F(GuiWidgetsGL, AClickOnAButtonCallsItsCallback) {
    struct S : Interface {
        S() { addObject(&button); }
        IButton button;
    } screen;
    int clicks = 0;
    // The callback is registered as the object name Go followed by OnClick, and each call is
    // counted.
    screen.registerCallback("GoOnClick", [&](Interface&) { ++clicks; });
    ASSERT_TRUE(load(screen,
                     "object IButton Go\nLeft = 200\nTop = 100\nWidth = 200\nHeight = 100\nEnable = 1\n"
                     "end\nend\n"));
    // Gives the same halved layout as resizeObjects(W, H) did in the previous test, so (150, 75)
    // again falls inside.
    screen.resizeToScreen();
    inputState.mouseX = 150;
    inputState.mouseY = 75;
    // This update runs before the press so the button is already hovered when lButtonDown arrives.
    screen.update(0.016f);
    inputState.leftButton = true;
    screen.lButtonDown();
    screen.update(0.016f);
    EXPECT_TRUE(screen.button.pressed);
    inputState.leftButton = false;
    screen.lButtonUp();
    // The click is counted on release while still inside.
    EXPECT_EQ(clicks, 1);

    // Released outside: no click.
    inputState.leftButton = true;
    screen.lButtonDown();
    // Column 10 is left of the button, and the next update sees the mouse leave before the
    // release.
    inputState.mouseX = 10;
    screen.update(0.016f);
    inputState.leftButton = false;
    screen.lButtonUp();
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiWidgetsGL, ALabelPrintsItsTextInItsColour) {
    struct S : Interface {
        S() { addObject(&label); }
        ILabel label;
    } screen;
    // No resize follows, and the probe area below surrounds the label's Left and Top of 100.
    ASSERT_TRUE(load(screen,
                     "object ILabel Title\nLeft = 100\nTop = 100\nWidth = 400\nHeight = 40\n"
                     "Text = 'WWWWWWWW'\nFont.Name = 'Arial'\nFont.Height = 32\nFont.Color = 1 1 0 1\n"
                     "end\nend\n"));
    clear(0);
    draw(screen);
    int yellow = 0, other = 0;
    for (int y = 90; y < 160; ++y) {
        for (int x = 90; x < 400; ++x) {
            const Rgb c = pixelAt(x, y);
            // Clearly yellow pixels are counted as text.
            if (c.r > 150 && c.g > 150 && c.b < 60)
                ++yellow;
            else if (c.r || c.g || c.b)
                if (!(c.r > 0 && std::abs(c.r - c.g) < 30 && c.b < c.r))
                    ++other;
        }
    }
    EXPECT_GT(yellow, 100);
    EXPECT_EQ(other, 0);
    // Nothing outside the text's area.
    EXPECT_TRUE(near(pixelAt(600, 300), 0, 0, 0));

    // An empty text draws nothing, so a pixel inside the label's area stays black.
    screen.label.setText("");
    clear(0);
    draw(screen);
    EXPECT_TRUE(near(pixelAt(110, 120), 0, 0, 0));
}

TEST_F(GuiWidgetsGL, AFocusedEditBoxDrawsItsCaret) {
    struct S : Interface {
        S() { addObject(&edit); }
        IEdit edit;
    } screen;
    ASSERT_TRUE(load(screen,
                     "object IEdit Name\nLeft = 200\nTop = 200\nWidth = 400\nHeight = 60\nEnable = 1\n"
                     "MaxTextLen = 10\nTextOffsetX = 10\nClear_caret = 10\nColor_common = 0 0 0 1\n"
                     "Color_focused = 0 0 0 1\nFont.Color = 1 1 1 1\nend\nend\n"));
    screen.resizeToScreen();
    clear(0);
    screen.edit.focused = true;
    glColor4f(1, 1, 1, 1);
    draw(screen);
    const int caretX = screen.edit.caretX;
    // The expected column is written as 100 + 10 + 3, where 100 is the halved Left and 10 matches
    // TextOffsetX.
    EXPECT_EQ(caretX, 100 + 10 + 3);
    // The line is one pixel wide; it may fall on either column beside caretX.
    auto brightest = [&](int y) {
        int best = 0;
        for (int x = caretX - 1; x <= caretX; ++x) {
            const Rgb c = pixelAt(x, y);
            best = std::max(best, c.r + c.g + c.b);
        }
        return best;
    };
    // A sum above 600 of the 765 possible means a near-white pixel.
    EXPECT_GT(brightest(115), 600);
    // Short of the edges by Clear_caret.
    EXPECT_EQ(brightest(103), 0);
    EXPECT_EQ(brightest(127), 0);

    screen.edit.focused = false;
    clear(0);
    draw(screen);
    // Without focus the caret is gone from the middle row too.
    EXPECT_EQ(brightest(115), 0);
}

TEST_F(GuiWidgetsGL, AFillBarShowsTheFilledPartAtTheBottom) {
    struct S : Interface {
        S() { addObject(&line); }
        ILine line;
    } screen;
    const std::string green = writeTga("gl_full.tga", 0, 255, 0);
    const std::string red = writeTga("gl_empty.tga", 255, 0, 0);
    ASSERT_TRUE(load(screen, "object ILine Mana\nLeft = 200\nTop = 200\nWidth = 100\nHeight = 400\n"
                             "TextureEnable = '" +
                                 green + "'\nTextureDisable = '" + red + "'\nend\nend\n"));
    screen.resizeToScreen(); // 50 x 200 at (100, 100)
    // The bar reads the value through this pointer each time it draws.
    float mana = 25;
    screen.line.value = &mana;
    clear(0);
    draw(screen);
    // With a mask the filled image is added over the empty one: red above, red
    // plus green below, the border three quarters down.
    auto isRed = [](const Rgb& c) { return c.r > 200 && c.g < 50 && c.b < 50; };
    auto isYellow = [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b < 50; };
    EXPECT_TRUE(isRed(pixelAt(125, 110))) << describe(pixelAt(125, 110));
    EXPECT_TRUE(isRed(pixelAt(125, 245))) << describe(pixelAt(125, 245));
    EXPECT_TRUE(isYellow(pixelAt(125, 255))) << describe(pixelAt(125, 255));
    EXPECT_TRUE(isYellow(pixelAt(125, 290))) << describe(pixelAt(125, 290));
    // Column 95 lies left of the bar, which starts at 100.
    EXPECT_TRUE(near(pixelAt(95, 200), 0, 0, 0)) << describe(pixelAt(95, 200));

    // The value drops to 0: the next frame shows 24 percent, not 0.
    mana = 0;
    clear(0);
    draw(screen);
    // At 24 percent the border sits near row 252, so row 249 is still red and row 255 is still
    // yellow.
    EXPECT_TRUE(isYellow(pixelAt(125, 255))) << describe(pixelAt(125, 255));
    EXPECT_TRUE(isRed(pixelAt(125, 249))) << describe(pixelAt(125, 249));

    // A hidden bar leaves what is behind it alone, its darkening mask too.
    screen.line.visible = false;
    clear(0.5f);
    draw(screen);
    // The rows are near the top, the middle and the bottom of the bar.
    for (int y : {110, 200, 290})
        EXPECT_TRUE(near(pixelAt(125, y), 127, 127, 127)) << y << ": " << describe(pixelAt(125, y));
}

TEST_F(GuiWidgetsGL, AListHighlightsTheSelectedLine) {
    struct S : Interface {
        S() {
            addObject(&list);
            // The list's two scroll buttons are registered as objects of their own and filled from
            // the nested Up and Down entries in the text.
            addObject(&list.upButton);
            addObject(&list.downButton);
        }
        IList list;
    } screen;
    const std::string white = writeTga("gl_white.tga", 255, 255, 255);
    ASSERT_TRUE(load(screen, "object IList Players\nLeft = 0\nTop = 0\nWidth = 800\nHeight = 400\n"
                             "Enable = 1\nLineSize = 40\nTexLines = '" +
                                 white +
                                 "'\nColor_common = 0 0 1 1\n"
                                 "object IButton Up\nend\nobject IButton Down\nend\nend\nend\n"));
    screen.resizeObjects(W, H); // half size; lines stay 40 pixels high
    for (const char* name : {"one", "two", "three"})
        screen.list.addItem(name, nullptr);
    // Index 1 is the second line, "two".
    screen.list.items.selected = 1;
    clear(0);
    draw(screen);
    // The second line covers rows 40 to 80 and shows the white texture tinted blue; rows 20 and
    // 100 are in the first and third lines and stay black.
    EXPECT_TRUE(near(pixelAt(350, 60), 0, 0, 255)) << describe(pixelAt(350, 60));
    EXPECT_TRUE(near(pixelAt(350, 20), 0, 0, 0)) << describe(pixelAt(350, 20));
    EXPECT_TRUE(near(pixelAt(350, 100), 0, 0, 0)) << describe(pixelAt(350, 100));
}

} // namespace

namespace {

// Widgets blend in one pass to the same picture the multiply pass and the add
// pass made: screen * (1 - a) + texture * a * tint.
TEST_F(GuiWidgetsGL, OnePassWidgetsBlendAsTheTwoPassesDid) {
    // Four texels from transparent to opaque, in colour.
    const unsigned char texels[16] = {200, 100, 50, 0, 200, 100, 50, 64, 30, 220, 90, 160, 250, 250, 10, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest filtering keeps each texel's colour exact, without blending into its neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    const QuadUV uv{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // The global flag is saved here and restored after the loops so later tests keep their render
    // path.
    const bool saved = renderPath.onePassWidgets;
    for (int shader : {9, 11}) {
        for (const GuiColor& tint :
             {GuiColor{1, 1, 1, 1}, GuiColor{0.5f, 1, 0.25f, 1}, GuiColor{1, 0.5f, 1, 0.5f}}) {
            Rgb pictures[2][4];
            // Pass 0 draws with the two-pass path and pass 1 with the one-pass path, over the same
            // cleared screen.
            for (int onePass = 0; onePass < 2; ++onePass) {
                renderPath.onePassWidgets = onePass == 1;
                // This clear colour reads back as 51, 102, 153.
                glClearColor(0.2f, 0.4f, 0.6f, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                begin2D();
                drawTintedQuad(shader, texture, tint, 100, 100, 500, 200, uv);
                end2D();
                // Column 150 + 100 * i is read as the picture of texel i.
                for (int i = 0; i < 4; ++i)
                    pictures[onePass][i] = pixelAt(150 + 100 * i, 150);
            }
            for (int i = 0; i < 4; ++i) {
                const Rgb& a = pictures[0][i];
                const Rgb& b = pictures[1][i];
                // The one-pass picture must match the two-pass one within 2 in each channel.
                EXPECT_TRUE(near(b, a.r, a.g, a.b, 2))
                    << "shader " << shader << " texel " << i << ": two passes " << describe(a)
                    << ", one pass " << describe(b);
            }
            // With an opaque tint the transparent texel leaves the screen as it was.
            if (tint.a == 1) {
                // Texel 0 has alpha 0, so screen * (1 - 0) leaves the clear colour 51, 102, 153.
                EXPECT_TRUE(near(pictures[1][0], 51, 102, 153, 2)) << describe(pictures[1][0]);
            }
        }
    }
    renderPath.onePassWidgets = saved;
    glDeleteTextures(1, &texture);
    // The clear colour goes back to black.
    glClearColor(0, 0, 0, 1);
}

} // namespace
