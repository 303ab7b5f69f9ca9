/*
 * Tests the loader for screen description files. Each "object Class Name" block configures the
 * next widget the screen added, an "end" closes it, and a last "end" ends the file. A wrong
 * property value is logged as an orange warning naming the file and line, and loading goes on. A
 * structural error logs one red "Error on loading interface" message and fails, leaving the
 * objects read before it configured. Widgets look up their callback by Name plus "OnClick" unless
 * the file names another. The file also sets how each kind of value is parsed and limited.
 */
#include "guitest.h"

#include <random>

#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

namespace {

// The order of addObject calls is the order the file must describe the widgets in.
struct TestScreen : Interface {
    TestScreen() {
        addObject(&frame);
        addObject(&play);
        addObject(&score);
        addObject(&quit);
    }
    IPanel frame;
    IButton play;
    ILabel score;
    IButton quit;
};

// Two widgets, for the failure table.
struct PairScreen : Interface {
    PairScreen() {
        addObject(&button);
        addObject(&label);
    }
    IButton button;
    ILabel label;
};

class GuiLoader : public GuiTest {};

TEST_F(GuiLoader, ConfiguresEveryWidgetOfAGoodFile) {
    TestScreen screen;
    int plays = 0, leaves = 0;
    screen.registerCallback("PlayBtnOnClick", [&](Interface&) { ++plays; });
    screen.registerCallback("LeaveGame", [&](Interface&) { ++leaves; });
    // Set before loading: the background is sized from the window at load.
    services.width = 1024;
    services.height = 768;

    ASSERT_TRUE(screen.loadInterface("tests/unit/gui/data/screen.txt"));
    EXPECT_EQ(logCount("color=red"), 0);
    EXPECT_EQ(logCount("color=orange"), 0);

    // Children are placed relative to their panel.
    EXPECT_EQ(screen.frame.rect.left, 100);
    EXPECT_EQ(screen.frame.rect.bottom, 350);
    EXPECT_EQ(screen.play.rect.left, 110);
    EXPECT_EQ(screen.play.rect.top, 70);
    EXPECT_EQ(screen.play.rect.right, 230);
    EXPECT_EQ(screen.play.rect.bottom, 110);
    EXPECT_EQ(screen.play.parent, &screen.frame);
    // A top-level widget gets the screen's background as its parent.
    EXPECT_EQ(screen.quit.parent, &screen.background);

    EXPECT_EQ(screen.frame.tex, services.images.at("frame.png"));
    EXPECT_EQ(screen.frame.mask, services.masks.at("frame.png"));
    EXPECT_EQ(screen.frame.color, (GuiColor{0.5f, 0.25f, 1, 0.75f}));

    EXPECT_TRUE(screen.play.enabled);
    EXPECT_EQ(screen.play.caption.text, "Play now");
    EXPECT_EQ(screen.play.caption.x, 12);
    EXPECT_EQ(screen.play.caption.y, 8);
    EXPECT_EQ(screen.play.caption.color, (GuiColor{1, 0, 0, 1}));
    ASSERT_EQ(services.fontsAsked, std::vector<std::string>{"Arial*24"});
    EXPECT_EQ(screen.play.caption.font, FakeServices::fontHandle(1));
    EXPECT_EQ(screen.score.item.font, FakeServices::fontHandle(0)); // default font
    EXPECT_EQ(screen.score.item.text, "Score: 0 - 0 (100%)");
    EXPECT_EQ(screen.score.centerX, 800);
    EXPECT_FALSE(screen.score.scaleX);
    EXPECT_TRUE(screen.score.scaleY);
    EXPECT_EQ(screen.quit.colorDisabled, (GuiColor{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_FALSE(screen.quit.tabStop);

    // The background covers the window.
    EXPECT_EQ(screen.background.rect.right, 1024);
    EXPECT_EQ(screen.background.rect.bottom, 768);

    // Callbacks: the default Name + "OnClick", and the one the file names.
    screen.play.onClick();
    // Quit's block names "LeaveGame", so that function runs instead of a default lookup.
    screen.quit.onClick();
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(leaves, 1);
    // The name the file gave replaced the default one: QuitBtnOnClick was never looked up.
    EXPECT_EQ(screen.callbacks.count("QuitBtnOnClick"), 0u);
}

TEST_F(GuiLoader, CallbackNamesThatAreNotRegisteredDoNothing) {
    TestScreen screen;
    ASSERT_TRUE(screen.loadInterface("tests/unit/gui/data/screen.txt"));
    // A name that was never registered is still entered in the map, but with an empty function:
    // onClick then neither calls nor plays a sound.
    EXPECT_FALSE(screen.play.clickCallback);
    // Looked up and entered with no function.
    ASSERT_EQ(screen.callbacks.count("PlayBtnOnClick"), 1u);
    EXPECT_FALSE(screen.callbacks["PlayBtnOnClick"]);
    screen.play.onClick();
    EXPECT_TRUE(services.sounds.empty()); // no callback, no click sound
}

TEST_F(GuiLoader, PropertyWarningsNameTheLineAndLoadingGoesOn) {
    PairScreen screen;
    const std::string path = "tests/unit/gui/data/warnings.txt";
    // The label is not described: the file still loads.
    ASSERT_TRUE(screen.loadInterface(path));

    EXPECT_EQ(logCount("IButton Btn: missing '=' in property 'Width' (" + path + ", line 4)"), 1);
    EXPECT_EQ(logCount("IButton Btn: wrong value of property 'Height' (" + path + ", line 5)"), 1);
    EXPECT_EQ(logCount("IButton Btn: unknown property 'Colour_common' (" + path + ", line 6)"), 1);
    EXPECT_EQ(logCount("IButton Btn: wrong value of property 'Caption' (" + path + ", line 9)"), 1);
    EXPECT_EQ(logCount("IButton Btn: wrong value of property 'Enable' (" + path + ", line 10)"), 1);
    EXPECT_EQ(logCount("color=orange"), 5);
    EXPECT_EQ(logCount("color=red"), 0);

    // Skipped lines keep the defaults; the others apply.
    EXPECT_EQ(screen.button.rect.left, 10);
    EXPECT_EQ(screen.button.rect.top, 20);
    EXPECT_EQ(screen.button.rect.width, 0);
    EXPECT_EQ(screen.button.rect.height, 0);
    EXPECT_EQ(screen.button.caption.text, "");
    EXPECT_FALSE(screen.button.enabled);
}

// One malformed file: its text, the expected error after the fixed prefix, and how far the screen
// got configured.
struct FailureCase {
    const char* what;
    const char* text;
    const char* message; // after "Error on loading interface"; %p stands for the path
    bool buttonPlaced;   // the first object was configured before the failure
    // Checked through the label's autoScale, which only loading sets.
    bool labelPlaced = false;
};

// Only the first "%p" is replaced.
std::string withPath(std::string message, const std::string& path) {
    const size_t p = message.find("%p");
    if (p != std::string::npos)
        message.replace(p, 2, path);
    return message;
}

TEST_F(GuiLoader, FailuresReportTheTextAndLeaveWhatWasReadConfigured) {
    const FailureCase cases[] = {
        {"objects in another order", "object ILabel Score\nend\nend\n",
         ": wrong type 'ILabel' of 'Score'; maybe should be 'class IButton' (%p, line 1)", false},
        {"one object more than the screen has",
         "object IButton A\n Left = 3\nend\nobject ILabel B\nend\nobject IButton Extra\nend\nend\n",
         ": odd object 'IButton Extra' (%p, line 6)", true, true},
        {"an unexpected word", "object IButton A\n Left = 3\nend\nobjekt ILabel B\nend\n", " (%p, line 4)",
         true},
        {"no end", "object IButton A\n Left = 3\nend\n", " (%p, line 4)", true},
        {"empty file", "", " (%p, line 1)", false},
        {"cut inside a block", "object IButton A\n Left = 3\n Top = 4", ": input error (%p, line 4)", false},
        {"cut after the type", "// header\nobject IButton", ": input error (%p, line 2)", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopened for each case, so that the log counts start afresh.
        mainLog.open(logPath.c_str());
        PairScreen screen;
        EXPECT_FALSE(loadText(screen, c.text));
        const std::string expected = "Error on loading interface" + withPath(c.message, lastPath);
        EXPECT_EQ(logCount(expected), 1) << log();
        EXPECT_EQ(logCount("color=red"), 1);
        EXPECT_EQ(screen.button.rect.left, c.buttonPlaced ? 3 : 0);
        // Objects the file did not reach keep their constructor defaults.
        EXPECT_EQ(screen.label.autoScale, c.labelPlaced);
    }
}

TEST_F(GuiLoader, MissingFileFailsWithItsPath) {
    PairScreen screen;
    EXPECT_FALSE(screen.loadInterface("tests/unit/gui/data/no-such-screen.txt"));
    EXPECT_EQ(logCount("Error on loading interface: failed opening for reading "
                       "(tests/unit/gui/data/no-such-screen.txt)"),
              1);
}

TEST_F(GuiLoader, CommentsCountLinesAtTopLevelAndInsideBlocks) {
    PairScreen screen;
    ASSERT_TRUE(loadText(screen, "// one\n// two\nobject IButton A\n// four\n Width 5\nend\n"
                                 "// seven\nobject ILabel B\n Height = x\nend\nend\n"));
    EXPECT_EQ(logCount("IButton A: missing '=' in property 'Width' (" + lastPath + ", line 5)"), 1);
    EXPECT_EQ(logCount("ILabel B: wrong value of property 'Height' (" + lastPath + ", line 9)"), 1);
}

TEST_F(GuiLoader, ValueKindsRejectWhatDoesNotParse) {
    struct ValueCase {
        const char* line;
        bool accepted;
    };
    // Integers must fit an int; Enable takes 1 but not 2 or a word; a colour needs four finite
    // floats inside float range; V needs two numbers and adds an outline point; a caption must be
    // single-quoted and ends at the next quote.
    const ValueCase cases[] = {
        {"Left = 12", true},
        {"Left =12", true},
        {"Left\t= -7", true},
        {"Left = 99999999999", false},
        {"Left = twelve", false},
        {"Left =", false},
        {"Enable = 1", true},
        {"Enable = 2", false},
        {"Enable = yes", false},
        {"Color_common = 1 0.5 0 1", true},
        {"Color_common = 1 0.5 0", false},
        {"Color_common = nan 1 1 1", false},
        {"Color_common = 1e99 1 1 1", false},
        {"V = 3.5 4", true},
        {"V = 3.5", false},
        {"Caption = 'it''s'", true}, // ends at the second quote
        {"Caption = \t'spaced out'", true},
        {"Caption = plain", false},
        {"Caption = ''", true},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.line);
        mainLog.open(logPath.c_str());
        PairScreen screen;
        ASSERT_TRUE(loadText(screen, std::string("object IButton A\n") + c.line + "\nend\nend\n"));
        EXPECT_EQ(logCount("wrong value of property"), c.accepted ? 0 : 1);
    }

    PairScreen screen;
    // Every accepted form from the table in one block, to check the stored values.
    ASSERT_TRUE(loadText(screen, "object IButton A\nLeft\t= -7\nColor_common = 1 0.5 0 1\nV = 3.5 4\n"
                                 "Caption = 'it''s'\nEnable = 1\nend\nend\n"));
    EXPECT_EQ(screen.button.rect.left, -7);
    EXPECT_EQ(screen.button.colorCommon, (GuiColor{1, 0.5f, 0, 1}));
    ASSERT_EQ(screen.button.outline.size(), 1u);
    EXPECT_FLOAT_EQ(screen.button.outline[0].x, 3.5f);
    // "'it''s'" ends at its second quote, so the caption is only "it".
    EXPECT_EQ(screen.button.caption.text, "it");
    EXPECT_TRUE(screen.button.enabled);
}

TEST_F(GuiLoader, TextsLongerThan511CharactersAreRefused) {
    PairScreen screen;
    // 511 characters fit; both the 512 and the 100000 character texts are refused and logged.
    const std::string fits(511, 'a'), tooLong(512, 'b'), huge(100000, 'c');
    ASSERT_TRUE(loadText(screen, "object IButton A\nCaption = '" + fits +
                                     "'\nend\nobject ILabel B\nText = '" + tooLong +
                                     "'\nTextPosX = 4\nText = '" + huge + "'\nend\nend\n"));
    EXPECT_EQ(screen.button.caption.text, fits);
    EXPECT_EQ(screen.label.item.text, "");
    EXPECT_EQ(screen.label.item.x, 4); // the lines after the long ones are read as usual
    EXPECT_EQ(logCount("ILabel B: wrong value of property 'Text'"), 2);
}

TEST_F(GuiLoader, LaterPropertiesWinAndTheLastLineMayLackANewline) {
    PairScreen screen;
    ASSERT_TRUE(
        loadText(screen, "object IButton A\r\nWidth = 5\r\nWidth = 50\r\nCaption = 'x'\r\nend\r\nend"));
    EXPECT_EQ(screen.button.rect.width, 50);
    EXPECT_EQ(screen.button.caption.text, "x"); // no carriage return in the value
    EXPECT_EQ(logCount("color=orange"), 0);
    EXPECT_EQ(logCount("color=red"), 0);
}

TEST_F(GuiLoader, BinaryNoiseFailsCleanly) {
    // A fixed seed makes every run read the same noise.
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        std::string noise(2000 + round * 300, '\0');
        for (char& c : noise)
            c = static_cast<char>(random() & 0xff);
        // Half of the rounds start well, so that the noise lands inside a block.
        if (round % 2)
            noise = "object IButton A\nLeft = 1\n" + noise;
        PairScreen screen;
        mainLog.open(logPath.c_str());
        // Whatever the bytes, loading must fail with exactly one error message.
        EXPECT_FALSE(loadText(screen, noise));
        EXPECT_EQ(logCount("Error on loading interface"), 1);
    }
}

TEST_F(GuiLoader, OnlyPanelsAndListsHoldChildObjects) {
    PairScreen screen;
    // Buttons do not hold children: "object ILabel B" is read as a property named "object" that
    // lacks '=', and the next Width goes to the button.
    ASSERT_TRUE(loadText(screen, "object IButton A\n Left = 3\n object ILabel B\n Width = 4\nend\nend\n"));
    EXPECT_EQ(logCount("IButton A: missing '=' in property 'object' (" + lastPath + ", line 3)"), 1);
    EXPECT_EQ(screen.button.rect.width, 4);
    // The label was never loaded, so it keeps the background as parent.
    EXPECT_EQ(screen.label.parent, &screen.background);
    EXPECT_FALSE(screen.label.autoScale); // not loaded
}

TEST_F(GuiLoader, LoadingTwiceRereadsFromTheFirstObject) {
    PairScreen screen;
    ASSERT_TRUE(loadText(screen, "object IButton A\nWidth = 5\nend\nend\n"));
    // The second load starts again at the first object, so Width 7 replaces 5.
    ASSERT_TRUE(loadText(screen, "object IButton A\nWidth = 7\nend\nobject ILabel B\nend\nend\n"));
    EXPECT_EQ(screen.button.rect.width, 7);
}

} // namespace
