#include "guitest.h"

#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ipanel.h"

namespace {

// A panel with two buttons over it (one a triangle) and an edit box.
struct Screen : Interface {
    Screen() {
        addObject(&panel);
        addObject(&ok);
        addObject(&arrow);
        addObject(&edit);
    }
    IPanel panel;
    IButton ok;
    IButton arrow;
    IEdit edit;
};

const char* const screenText = R"(object IPanel Back
Left = 0
Top = 0
Width = 800
Height = 600
end
object IButton Ok
Left = 100
Top = 100
Width = 100
Height = 50
Enable = 1
end
object IButton Arrow
Left = 300
Top = 100
Width = 100
Height = 100
Enable = 1
V = 0 0
V = 100 0
V = 0 100
end
object IEdit Name
Left = 100
Top = 300
Width = 200
Height = 30
Enable = 1
MaxTextLen = 20
end
end
)";

class GuiDispatch : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(loadText(screen, screenText));
        screen.registerCallback("unused", nullptr);
        screen.ok.clickCallback = [this](Interface&) { ++okClicks; };
        screen.arrow.clickCallback = [this](Interface&) { ++arrowClicks; };
    }
    Screen screen;
    int okClicks = 0, arrowClicks = 0;
};

TEST_F(GuiDispatch, HoverFindsTheTopmostVisibleWidgetWithInclusiveBounds) {
    moveTo(screen, 100, 100); // the corner is inside
    EXPECT_EQ(screen.hovered, &screen.ok);
    EXPECT_TRUE(screen.ok.pointed);
    moveTo(screen, 200, 150);
    EXPECT_EQ(screen.hovered, &screen.ok);
    moveTo(screen, 201, 150); // over the panel only
    EXPECT_EQ(screen.hovered, &screen.panel);
    EXPECT_FALSE(screen.ok.pointed);
    moveTo(screen, 900, 700); // nothing there
    EXPECT_EQ(screen.hovered, &screen.background);
    EXPECT_FALSE(screen.panel.pointed);

    screen.ok.visible = false;
    moveTo(screen, 150, 120);
    EXPECT_EQ(screen.hovered, &screen.panel);
}

TEST_F(GuiDispatch, InsetsShrinkTheHitRectangle) {
    screen.ok.insets = {10, 20, 5, 15};
    moveTo(screen, 109, 120);
    EXPECT_EQ(screen.hovered, &screen.panel);
    moveTo(screen, 110, 120);
    EXPECT_EQ(screen.hovered, &screen.ok);
    moveTo(screen, 181, 120);
    EXPECT_EQ(screen.hovered, &screen.panel);
    moveTo(screen, 150, 104);
    EXPECT_EQ(screen.hovered, &screen.panel);
    moveTo(screen, 150, 136);
    EXPECT_EQ(screen.hovered, &screen.panel);
    moveTo(screen, 150, 135);
    EXPECT_EQ(screen.hovered, &screen.ok);
}

TEST_F(GuiDispatch, OutlinesLimitHitsToThePolygon) {
    // The triangle covers the upper left half of its rectangle.
    moveTo(screen, 320, 120);
    EXPECT_EQ(screen.hovered, &screen.arrow);
    moveTo(screen, 390, 190); // in the rectangle, outside the triangle
    EXPECT_EQ(screen.hovered, &screen.panel);
    click(screen, 390, 190);
    EXPECT_EQ(arrowClicks, 0);
    click(screen, 310, 110);
    EXPECT_EQ(arrowClicks, 1);
}

TEST(GuiHitTest, CrossingCountOverTheOutline) {
    struct Shape : IObject {
        void loadProperties(Interface&, const std::string&, const std::string&, InterfaceReader&) override {}
        void draw() override {}
        const char* className() const override { return "Shape"; }
    } shape;
    EXPECT_TRUE(shape.hitTest(-5, 1e6f)); // no outline: everything hits
    // A concave "U": two prongs joined at the bottom.
    shape.outline = {{0, 0}, {10, 0}, {10, 30}, {20, 30}, {20, 0}, {30, 0}, {30, 40}, {0, 40}};
    const struct {
        float x, y;
        bool hit;
    } points[] = {{5, 10, true},   {25, 10, true},  {15, 10, false}, {15, 35, true},
                  {35, 10, false}, {-1, 10, false}, {5, 45, false}};
    for (const auto& p : points)
        EXPECT_EQ(shape.hitTest(p.x, p.y), p.hit) << p.x << ", " << p.y;
}

TEST_F(GuiDispatch, ClickNeedsPressAndReleaseOnTheSameWidget) {
    click(screen, 150, 120);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(screen.focused, &screen.ok);
    EXPECT_TRUE(screen.ok.focused);
    EXPECT_EQ(services.sounds, std::vector<std::string>{"Data/Sound/click.wav"});

    // Down on Ok, up on the triangle: no click anywhere, focus back to the background.
    moveTo(screen, 150, 120);
    services.left = true;
    screen.lButtonDown();
    EXPECT_TRUE(screen.ok.pressed);
    moveTo(screen, 310, 110);
    EXPECT_FALSE(screen.ok.pressed);
    services.left = false;
    screen.lButtonUp();
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(arrowClicks, 0);
    EXPECT_EQ(screen.focused, &screen.background);
    EXPECT_EQ(screen.hovered, &screen.background);
    EXPECT_FALSE(screen.ok.focused);
    EXPECT_EQ(screen.pressed, nullptr);
}

// A move and a click within one frame (a busy machine, a quick hand): the
// click goes where the button went down, not where the last frame saw the
// pointer.
TEST_F(GuiDispatch, AClickBeforeTheNextFrameGoesWhereThePointerIs) {
    moveTo(screen, 310, 110); // the frame sees the pointer on the triangle
    services.mx = 150;        // then it moves to Ok and clicks, no frame between
    services.my = 120;
    services.left = true;
    screen.lButtonDown();
    EXPECT_EQ(screen.focused, &screen.ok);
    services.left = false;
    screen.lButtonUp();
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(arrowClicks, 0);
}

TEST_F(GuiDispatch, PressedLookFollowsTheMouseWhileTheButtonIsHeld) {
    moveTo(screen, 150, 120);
    services.left = true;
    screen.lButtonDown();
    moveTo(screen, 250, 120); // off the button
    EXPECT_FALSE(screen.ok.pressed);
    moveTo(screen, 150, 120); // back on it, still held
    EXPECT_TRUE(screen.ok.pressed);
    EXPECT_EQ(screen.ok.look(), IButton::Look::Pressed);
    services.left = false;
    screen.lButtonUp();
    EXPECT_FALSE(screen.ok.pressed);
    EXPECT_EQ(okClicks, 1);
}

TEST_F(GuiDispatch, KeysGoToTheFocusedWidgetAndCTogglesTheCursor) {
    click(screen, 150, 310); // focus the edit box
    ASSERT_EQ(screen.focused, &screen.edit);
    screen.charInput('a');
    screen.keyDown(67);
    screen.charInput('c');
    EXPECT_FALSE(services.cursorShown);
    EXPECT_EQ(screen.edit.text(), "ac");
    screen.keyDown(36); // Home goes to the box too
    EXPECT_EQ(screen.edit.caret, 0u);
    screen.keyDown(67);
    EXPECT_TRUE(services.cursorShown);

    // Focus on the background: characters go nowhere.
    click(screen, 900, 700);
    screen.charInput('z');
    EXPECT_EQ(screen.edit.text(), "ac");
}

TEST_F(GuiDispatch, UpdateRunsEveryWidgetThenFindsTheHover) {
    struct Counting : IButton {
        void update(float dt) override { total += dt; }
        float total = 0;
    } counter;
    Interface screen2;
    screen2.addObject(&counter);
    counter.setRect(0, 0, 10, 10);
    services.mx = 5;
    services.my = 5;
    screen2.update(0.25f);
    screen2.update(0.5f);
    EXPECT_FLOAT_EQ(counter.total, 0.75f);
    EXPECT_EQ(screen2.hovered, &counter);
}

} // namespace
