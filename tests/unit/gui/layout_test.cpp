/*
 * Checks how widgets turn design coordinates into window pixels. setRect and loading record a
 * design rectangle and outline, and each resize scales them from those values by the window size
 * over a 1600 x 1200 design size, truncating toward zero. Centre anchors keep the size and shift
 * the widget with the scaled point. Loading nested blocks adds each parent's offset into the
 * child's design rectangle. Coordinates beyond int's range are refused when read.
 */
#include "guitest.h"

#include "gui/widgets/ibutton.h"
#include "gui/widgets/ipanel.h"

namespace {

class GuiLayout : public GuiTest {};

TEST_F(GuiLayout, DesignPixelsScaleToTheWindow) {
    IButton b;
    b.setRect(400, 300, 200, 100);
    // Outline points are relative to the widget: at half size (200, 0) becomes x 100 and (100,
    // 100) becomes y 50.
    b.outline = {{0, 0}, {200, 0}, {100, 100}};
    b.setRect(400, 300, 200, 100); // keeps the outline as designed
    // 800 / 1600 and 600 / 1200 are both 0.5, so (400, 300, 200, 100) becomes (200, 150, 100, 50),
    // with right = left + width and bottom = top + height.
    b.resize(800, 600);
    EXPECT_EQ(b.rect.left, 200);
    EXPECT_EQ(b.rect.top, 150);
    EXPECT_EQ(b.rect.width, 100);
    EXPECT_EQ(b.rect.height, 50);
    EXPECT_EQ(b.rect.right, 300);
    EXPECT_EQ(b.rect.bottom, 200);
    EXPECT_FLOAT_EQ(b.outline[1].x, 100);
    EXPECT_FLOAT_EQ(b.outline[2].y, 50);

    // Scaling goes from the design values each time, never from the last result.
    b.resize(1600, 1200);
    EXPECT_EQ(b.rect.left, 400);
    EXPECT_EQ(b.rect.width, 200);
    EXPECT_FLOAT_EQ(b.outline[1].x, 200);

    // Truncation toward zero.
    b.resize(1000, 1000);
    EXPECT_EQ(b.rect.left, 250);  // 400 * 0.625
    EXPECT_EQ(b.rect.top, 250);   // 300 * 0.8333 = 249.99...
    EXPECT_EQ(b.rect.width, 125); // 200 * 0.625
}

TEST_F(GuiLayout, CentreAnchorsKeepTheSizeAndMoveWithThePoint) {
    IButton b;
    b.centerX = 800;
    b.setRect(700, 1100, 200, 60);
    // Both factors are 0.64 (1024 / 1600 and 768 / 1200); centerX 800 moves to 512, so the whole
    // rectangle shifts left by 288.
    b.resize(1024, 768);
    // 800 - 800 * 0.64 = 288 pixels to the left; the width stays.
    EXPECT_EQ(b.rect.left, 700 - 288);
    EXPECT_EQ(b.rect.right, 900 - 288);
    EXPECT_EQ(b.rect.width, 200);
    // y scales: 1100 * 0.64.
    EXPECT_EQ(b.rect.top, 704);
    // 60 * 0.64 = 38.4, truncated to 38.
    EXPECT_EQ(b.rect.height, 38);

    // Here the vertical factor is 600 / 1200 = 0.5, so centerY 1200 moves to 600; the rectangle
    // shifts up by 600 and keeps its height of 60.
    IButton c;
    c.centerY = 1200;
    c.setRect(100, 1140, 50, 60);
    c.resize(1600, 600);
    EXPECT_EQ(c.rect.top, 1140 - 600);
    EXPECT_EQ(c.rect.bottom, 1200 - 600);
}

// A widget that never went through setRect or loading keeps autoScale false, and resize leaves its
// rect as it is.
TEST_F(GuiLayout, NothingMovesBeforeTheWidgetIsPlaced) {
    IButton b;
    b.rect.left = 33;
    b.resize(800, 600);
    EXPECT_EQ(b.rect.left, 33);
    EXPECT_FALSE(b.autoScale);
}

TEST_F(GuiLayout, ResizeToScreenUsesTheWindowSize) {
    struct S : Interface {
        S() {
            addObject(&panel);
            addObject(&inner);
        }
        IPanel panel;
        IButton inner;
    } screen;
    // The window size is set before loading, and resizeToScreen reads it from the services.
    services.width = 800;
    services.height = 600;
    ASSERT_TRUE(loadText(screen,
                         "object IPanel P\nLeft = 200\nTop = 100\nWidth = 800\nHeight = 600\n"
                         "object IButton B\nLeft = 40\nTop = 20\nWidth = 100\nHeight = 50\nend\nend\nend\n"));
    // The button's design rectangle already includes the panel's offset: 200 + 40 and 100 + 20.
    EXPECT_EQ(screen.inner.designRect.left, 240);
    EXPECT_EQ(screen.inner.designRect.top, 120);
    screen.resizeToScreen();
    // At 800 x 600 every value halves: panel 200 to 100, button (240, 120) to (120, 60), and right
    // (240 + 100) / 2 = 170.
    EXPECT_EQ(screen.panel.rect.left, 100);
    EXPECT_EQ(screen.inner.rect.left, 120);
    EXPECT_EQ(screen.inner.rect.top, 60);
    EXPECT_EQ(screen.inner.rect.right, 170);
}

TEST_F(GuiLayout, GrandchildrenAddEveryParentsOffset) {
    struct S : Interface {
        S() {
            addObject(&outer);
            addObject(&inner);
            addObject(&button);
        }
        IPanel outer, inner;
        IButton button;
    } screen;
    // Each object closes with its own "end", innermost first, and the last "end" closes the file.
    ASSERT_TRUE(loadText(screen, "object IPanel Outer\nLeft = 100\nTop = 10\n"
                                 "object IPanel Inner\nLeft = 20\nTop = 5\n"
                                 "object IButton B\nLeft = 3\nTop = 1\nWidth = 10\nHeight = 10\nend\n"
                                 "end\nend\nend\n"));
    // Offsets add along the chain: Inner is 100 + 20, the button 100 + 20 + 3 across and 10 + 5 +
    // 1 down.
    EXPECT_EQ(screen.inner.rect.left, 120);
    EXPECT_EQ(screen.button.rect.left, 123);
    EXPECT_EQ(screen.button.rect.top, 16);
    EXPECT_EQ(screen.button.parent, &screen.inner);
    EXPECT_EQ(screen.inner.parent, &screen.outer);
}

} // namespace

// Found by fuzzing: an outline point beyond int's range made the scaled layout
// convert a float out of range (undefined behaviour). Such values are refused
// when read, and what remains lays out at any window size.
TEST_F(GuiLayout, CoordinatesBeyondTheLimitAreRefusedWhenRead) {
    Interface screen;
    IPanel panel;
    IButton button;
    screen.addObject(&panel);
    screen.addObject(&button);
    // The file holds 8 refused values; the values it keeps still load and lay out.
    ASSERT_TRUE(screen.loadInterface("tests/unit/gui/data/huge-coordinates.txt"));
    EXPECT_EQ(logCount("wrong value of property"), 8);

    EXPECT_EQ(panel.rect.left, 0);
    EXPECT_EQ(panel.rect.top, 10);
    EXPECT_EQ(panel.rect.height, 0);
    ASSERT_EQ(panel.outline.size(), 2u);
    EXPECT_FLOAT_EQ(panel.outline[1].x, 200);
    EXPECT_EQ(button.rect.top, 100000);
    EXPECT_EQ(button.rect.width, 0);
    ASSERT_EQ(button.outline.size(), 2u);

    // Windows of 640 x 480, 1600 x 1200 and 7680 x 5760: at 7680 the outline x is 200 * 4.8 = 960
    // and the button top is 4.8 * 100000 = 480000, which still fits in an int.
    for (const int width : {640, 1600, 7680}) {
        screen.resizeObjects(width, width * 3 / 4);
        EXPECT_FLOAT_EQ(panel.outline[1].x, static_cast<float>(static_cast<int>(200.0f * width / 1600)));
        EXPECT_EQ(button.rect.top, static_cast<int>(static_cast<float>(width * 3 / 4) / 1200 * 100000));
    }
}
