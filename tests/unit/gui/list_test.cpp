/*
 * Exercises IList through a screen loaded from text, with its up and down buttons described inside
 * its block so they load as its children. The number of visible lines comes from the list height
 * divided by the line size, and is counted again on resize. Each scroll button is enabled only
 * while lines are hidden in its direction. The tests cover adding lines, scrolling by buttons and
 * by dragging, selecting by click with the list's callback, removal by token, and the line-size
 * rules.
 */
#include "guitest.h"

#include "gui/widgets/ilist.h"

namespace {

// A player list at (100, 100), 200 x 80, four lines of 20 pixels, with its scroll
// buttons described inside its block, as the lobby has it.
struct ListScreen : Interface {
    // The buttons are added right after the list, in the order the text describes them, because
    // the loader matches blocks to objects in the order they were added.
    ListScreen() {
        addObject(&list);
        addObject(&list.upButton);
        addObject(&list.downButton);
    }
    IList list;
};

// 80 / 20 gives four visible lines; the buttons sit at list-relative (210, 0) and (210, 60), that
// is (310, 100) and (310, 160) on the window.
const char* const listText = R"(object IList PlayerList
	Left = 100
	Top = 100
	Width = 200
	Height = 80
	Enable = 1
	LineSize = 20
	TextOffsetX = 4
	Font.Color = 1 1 0 1
	object IButton PlayerListBtnUp
		Left = 210
		Top = 0
		Width = 20
		Height = 20
	end
	object IButton PlayerListBtnDown
		Left = 210
		Top = 60
		Width = 20
		Height = 20
	end
end
end
)";

class GuiList : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Registered before loading, because the loader looks up the list's callback, its name
        // plus "OnClick", while reading the file.
        screen.registerCallback("PlayerListOnClick", [this](Interface&) { ++clicks; });
        ASSERT_TRUE(loadText(screen, listText));
    }
    // A running counter makes every text unique; the nullptr token means these lines cannot be
    // removed by token.
    void addLines(int n) {
        for (int i = 0; i < n; ++i)
            list().addItem("player " + std::to_string(count++), nullptr);
    }
    IList& list() { return screen.list; }
    ListScreen screen;
    int clicks = 0;
    int count = 0;
};

TEST_F(GuiList, LoadsWithItsButtonsPlacedInsideIt) {
    EXPECT_EQ(list().visibleCount, 4);
    EXPECT_EQ(list().upButton.rect.left, 310);
    EXPECT_EQ(list().downButton.rect.top, 160);
    EXPECT_EQ(list().upButton.parent, &list());
    // No font is named in the text, so the list gets font handle 0; lines take that font, the
    // Font.Color colour and TextOffsetX as their x.
    EXPECT_EQ(list().font, FakeServices::fontHandle(0));
    addLines(1);
    const IList::Item& line = list().items.lines[0];
    EXPECT_EQ(line.text, "player 0");
    EXPECT_EQ(line.color, (GuiColor{1, 1, 0, 1}));
    EXPECT_EQ(line.font, list().font);
    EXPECT_EQ(line.x, 4);
}

TEST_F(GuiList, ScrollButtonsFollowTheLinesAndTheScrolling) {
    // Four lines fit in four visible rows, so there is nothing below to scroll to.
    addLines(4);
    EXPECT_FALSE(list().downButton.enabled);
    addLines(1);
    EXPECT_TRUE(list().downButton.enabled);
    EXPECT_FALSE(list().upButton.enabled);
    addLines(1); // six lines, four visible

    // With six lines and four rows the highest first line is 6 - 4 = 2.
    list().scrollDown();
    EXPECT_EQ(list().first, 1);
    EXPECT_TRUE(list().upButton.enabled);
    EXPECT_TRUE(list().downButton.enabled);
    list().scrollDown();
    EXPECT_EQ(list().first, 2);
    EXPECT_FALSE(list().downButton.enabled); // the last line is shown
    list().scrollUp();
    EXPECT_EQ(list().first, 1);
    EXPECT_TRUE(list().downButton.enabled);
    list().scrollUp();
    EXPECT_EQ(list().first, 0);
    EXPECT_FALSE(list().upButton.enabled);
    list().scrollUp(); // already at the top
    EXPECT_EQ(list().first, 0);
}

TEST_F(GuiList, TheScrollButtonsClickThroughTheScreensCallbacks) {
    // A callback registered after loading is only seen after loading again, because buttons
    // resolve their callbacks at load.
    screen.registerCallback("PlayerListBtnDownOnClick", [this](Interface&) { list().scrollDown(); });
    ASSERT_TRUE(loadText(screen, listText)); // resolve the button callbacks again
    addLines(6);
    // (320, 170) lies inside the down button, which covers (310..330, 160..180); the button's
    // click plays the one sound.
    services.mx = 320;
    services.my = 170;
    screen.updateHover();
    screen.lButtonDown();
    screen.lButtonUp();
    EXPECT_EQ(list().first, 1);
    EXPECT_EQ(services.sounds.size(), 1u);
}

TEST_F(GuiList, FollowingNewLinesScrollsByOne) {
    list().followNewLines = true;
    addLines(10);
    // With ten lines and four rows the list follows to first = 10 - 4 = 6.
    EXPECT_EQ(list().first, 6);
    addLines(1);
    EXPECT_EQ(list().first, 7);
    EXPECT_TRUE(list().upButton.enabled);
}

TEST_F(GuiList, DraggingScrollsOneLinePerLineSizeCrossed) {
    addLines(10);
    // At most first is 6 here, so 5 leaves room to scroll both ways.
    list().first = 5;
    // Button up: the anchor follows the mouse.
    moveTo(screen, 150, 120);
    EXPECT_EQ(list().anchorY, 120);
    // Drag 45 pixels down in steps of 5: two lines up, earlier lines show.
    services.left = true;
    for (int y = 125; y <= 165; y += 5)
        moveTo(screen, 150, y);
    // Each 20 pixels crossed moves one line and the anchor by 20: 120 to 140 gives first 4, 140 to
    // 160 gives first 3, and 165 is not yet another 20.
    EXPECT_EQ(list().first, 3);
    EXPECT_EQ(list().anchorY, 160);
    // Dragging up shows later lines.
    for (int y = 155; y >= 120; y -= 5)
        moveTo(screen, 150, y);
    // From anchor 160, reaching 140 and then 120 gives first 4 and then 5.
    EXPECT_EQ(list().first, 5);
    EXPECT_TRUE(list().upButton.enabled);
    // Not past the last line.
    list().first = 6;
    services.left = false;
    moveTo(screen, 150, 170);
    services.left = true;
    // A 70-pixel drag upward would move three lines, but 6 is already the last first line.
    moveTo(screen, 150, 100);
    EXPECT_EQ(list().first, 6);
    EXPECT_FALSE(list().downButton.enabled);
}

TEST_F(GuiList, ClickSelectsTheLineUnderTheMouseAndCallsBack) {
    addLines(3);
    list().first = 1;
    // Rows are 20 pixels from top 100, so y 125 is row 1 and the line is first + 1 = 2.
    click(screen, 150, 125); // second visible line: line 2
    EXPECT_EQ(list().items.selected, 2);
    EXPECT_EQ(clicks, 1);
    click(screen, 150, 170); // below the last line: selection kept, callback still called
    EXPECT_EQ(list().items.selected, 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(services.sounds.empty()); // lists do not click

    list().clickSelects = false;
    click(screen, 150, 105);
    EXPECT_EQ(list().items.selected, 2);

    list().clickSelects = true;
    // With clickSelects on but the list disabled, a click at y 105 still selects line first + 0 =
    // 1 and calls back.
    list().enabled = false;
    click(screen, 150, 105);
    EXPECT_EQ(list().items.selected, 1);
    EXPECT_EQ(clicks, 3);
}

TEST_F(GuiList, RemovingALineKeepsTheSelectionOnItsLine) {
    int a, b, c;
    list().addItem("a", &a);
    list().addItem("b", &b);
    list().addItem("c", &c);
    list().items.selected = 2;
    list().removeItems(&a);
    ASSERT_EQ(list().count(), 2);
    EXPECT_EQ(list().items.lines[0].text, "b");
    EXPECT_EQ(list().items.selected, 1);
    list().removeItems(&c);
    EXPECT_EQ(list().items.selected, -1);
    list().removeItems(&c); // not there any more
    EXPECT_EQ(list().count(), 1);
}

TEST_F(GuiList, AFontHeightSetsTheLineSize) {
    ListScreen other;
    // The font height wins over LineSize: 24, and 100 / 24 truncates to 4 rows; the font is asked
    // for as name*height.
    ASSERT_TRUE(loadText(other, "object IList L\nHeight = 100\nLineSize = 10\nFont.Name = 'Arial'\n"
                                "Font.Height = 24\nend\nend\n"));
    EXPECT_EQ(other.list.lineSize, 24);
    EXPECT_EQ(other.list.visibleCount, 4);
    EXPECT_EQ(services.fontsAsked, std::vector<std::string>{"Arial*24"});
}

TEST_F(GuiList, LineSizesThatCannotHoldALineAreRefused) {
    ListScreen other;
    // A line size of 0 is refused and the default 20 stays.
    ASSERT_TRUE(loadText(other, "object IList L\nHeight = 100\nLineSize = 0\nend\nend\n"));
    EXPECT_EQ(other.list.lineSize, 20);
    EXPECT_EQ(logCount("IList L: wrong value of property 'LineSize'"), 1);
    // The height scales to 50 but the line size does not, so 50 / 20 gives 2 rows.
    other.list.resize(800, 600);
    EXPECT_EQ(other.list.visibleCount, 2); // 50 pixels high after scaling
}

TEST_F(GuiList, ResizeRecountsTheVisibleLines) {
    addLines(6);
    // At 3200 x 2400 the height of 80 doubles to 160, giving 8 rows, and all six lines fit.
    screen.resizeObjects(3200, 2400); // twice the design size: 160 pixels high
    EXPECT_EQ(list().visibleCount, 8);
    EXPECT_FALSE(list().downButton.enabled);
    screen.resizeObjects(1600, 1200);
    EXPECT_EQ(list().visibleCount, 4);
    EXPECT_TRUE(list().downButton.enabled);
}

} // namespace
