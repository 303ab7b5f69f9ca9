/*
 * Tests the screen widgets as they come out of a loaded description: buttons, labels, edit boxes,
 * bars, ads and videos. Each test adds its widgets to an Interface and loads a text with loadText.
 * It then checks what each widget took from the text through the fake services of the GuiTest
 * base, which record images, masks, character widths, sounds, opened videos and log lines. Edit
 * box tests drive typing and keys directly and check the caret and text offsets in pixels. Ad
 * tests depend on the shared static IAd countdown and on the C random generator, so they reseed it
 * before use.
 */
#include "guitest.h"

#include <cstdlib>

#include "gui/widgets/iad.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ivideo.h"

namespace {

class GuiButton : public GuiTest {
protected:
    // Loads one button with the given property lines.
    void load(const std::string& properties) {
        // The list is cut back to one entry so that widgets added by earlier loads are dropped and
        // the text's single object meets only this button.
        screen.objects.resize(1);
        screen.addObject(&button);
        ASSERT_TRUE(loadText(screen, "object IButton Btn\n" + properties + "end\nend\n"));
    }
    Interface screen;
    IButton button;
};

TEST_F(GuiButton, MissingTexturesFallBackInOrder) {
    struct Case {
        const char* properties;
        const char* common;
        const char* pointed;
        const char* pressed;
        const char* disabled;
        const char* tagclick;
    };
    // The table shows the fallback chain: pointed falls back to common, tagclick to pointed,
    // pressed to tagclick and disabled to common. In the second case, for example, p.png fills
    // pointed, then tagclick, then pressed.
    const Case cases[] = {
        {"Tex_common = 'c.png'\n", "c.png", "c.png", "c.png", "c.png", "c.png"},
        {"Tex_common = 'c.png'\nTex_pointed = 'p.png'\n", "c.png", "p.png", "p.png", "c.png", "p.png"},
        {"Tex_common = 'c.png'\nTex_tagclick = 't.png'\n", "c.png", "c.png", "t.png", "c.png", "t.png"},
        {"Tex_common = 'c.png'\nTex_pressed = 'd.png'\nTex_disabled = 'x.png'\n", "c.png", "c.png", "d.png",
         "x.png", "c.png"},
        // A file that fails counts as missing.
        {"Tex_common = 'c.png'\nTex_pointed = 'missing.png'\n", "c.png", "c.png", "c.png", "c.png", "c.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        // A new button for each case keeps textures from the previous case from carrying over.
        IButton fresh;
        screen.objects.resize(1);
        screen.addObject(&fresh);
        ASSERT_TRUE(loadText(screen, std::string("object IButton Btn\n") + c.properties + "end\nend\n"));
        EXPECT_EQ(fresh.texCommon, services.images.at(c.common));
        EXPECT_EQ(fresh.texPointed, services.images.at(c.pointed));
        EXPECT_EQ(fresh.texPressed, services.images.at(c.pressed));
        EXPECT_EQ(fresh.texDisabled, services.images.at(c.disabled));
        EXPECT_EQ(fresh.texTagclick, services.images.at(c.tagclick));
    }
}

TEST_F(GuiButton, LookFollowsEnabledTaggedPressedPointedInThatOrder) {
    load("Tex_common = 'c.png'\nTex_pointed = 'p.png'\nTex_pressed = 'd.png'\nTex_disabled = 'x.png'\n"
         "Tex_tagclick = 't.png'\nColor_pointed = 0 1 0 1\nColor_pressed = 0 0 1 1\nColor_tagclick = 1 1 0 "
         "1\n");
    // With no Color_disabled given, the disabled look is drawn in opaque black, and the Common
    // look at the end falls back to opaque white.
    EXPECT_EQ(button.look(), IButton::Look::Disabled); // not enabled by the file
    EXPECT_EQ(button.color(button.look()), (GuiColor{0, 0, 0, 1}));
    EXPECT_EQ(button.texture(button.look()), services.images.at("x.png"));
    button.enabled = true;
    button.pointed = true;
    button.pressed = true;
    button.tagged = true;
    // All four flags are set here. Clearing them one at a time shows the priority: disabled first,
    // then tagged, pressed, pointed and finally common.
    EXPECT_EQ(button.look(), IButton::Look::Tagclick);
    EXPECT_EQ(button.color(button.look()), (GuiColor{1, 1, 0, 1}));
    button.tagged = false;
    EXPECT_EQ(button.look(), IButton::Look::Pressed);
    EXPECT_EQ(button.texture(button.look()), services.images.at("d.png"));
    button.pressed = false;
    EXPECT_EQ(button.look(), IButton::Look::Pointed);
    EXPECT_EQ(button.color(button.look()), (GuiColor{0, 1, 0, 1}));
    button.pointed = false;
    EXPECT_EQ(button.look(), IButton::Look::Common);
    EXPECT_EQ(button.color(button.look()), (GuiColor{1, 1, 1, 1}));
}

TEST_F(GuiButton, OnlyAnEnabledButtonWithACallbackClicksAndSounds) {
    int clicks = 0;
    Interface* seen = nullptr;
    // The callback is looked up as the object's name Btn followed by OnClick, and it receives the
    // screen that owns the button.
    screen.registerCallback("BtnOnClick", [&](Interface& s) {
        ++clicks;
        seen = &s;
    });
    load("Width = 10\nHeight = 10\n");
    // Buttons from a file start disabled, so this click neither calls back nor plays the click
    // sound.
    button.onClick(); // disabled
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(services.sounds.empty());
    button.enabled = true;
    button.onClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, &screen);
    EXPECT_EQ(services.sounds, std::vector<std::string>{"Data/Sound/click.wav"});
}

TEST_F(GuiButton, LabelRefusesVisibleAndClearsTabStop) {
    ILabel label;
    screen.objects.resize(1);
    screen.addObject(&label);
    ASSERT_TRUE(
        loadText(screen, "object ILabel L\nVisible = 0\nTabStop = 1\nAlign = 0.5\nText = 'hi'\nend\nend\n"));
    // Labels do not accept Visible, so it is logged once and the label stays visible. TabStop = 1
    // is accepted, but the label still ends with tabStop false.
    EXPECT_EQ(logCount("ILabel L: unknown property 'Visible'"), 1);
    EXPECT_TRUE(label.visible);
    EXPECT_FALSE(label.tabStop);
    EXPECT_FLOAT_EQ(label.align, 0.5f);
    EXPECT_EQ(label.text(), "hi");
}

// An edit box at x 100..200 whose text starts 5 pixels in; characters are 10
// pixels wide, '*' 7 and 'W' 15.
class GuiEdit : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        services.widths['*'] = 7;
        services.widths['W'] = 15;
        screen.addObject(&edit);
    }
    void load(const std::string& extra = "") {
        // These values give textX = 100 + 5 = 105 and textY = 50 + 2 = 52, and the caret starts 3
        // pixels right of the text, at 108.
        ASSERT_TRUE(loadText(screen, "object IEdit Name\nLeft = 100\nTop = 50\nWidth = 100\nHeight = 20\n"
                                     "Enable = 1\nTextOffsetX = 5\nTextOffsetY = 2\nMaxTextLen = 30\n" +
                                         extra + "end\nend\n"));
    }
    void type(const std::string& text) {
        for (char c : text)
            edit.charInput(static_cast<unsigned char>(c));
    }
    Interface screen;
    IEdit edit;
};

TEST_F(GuiEdit, TypingPastTheRightEdgeScrollsTheText) {
    load();
    EXPECT_EQ(edit.textX, 105);
    EXPECT_EQ(edit.textY, 52);
    EXPECT_EQ(edit.caretX, 108);
    // Eight characters 10 pixels wide move the caret from 108 to 188 without scrolling.
    type("aaaaaaaa");
    EXPECT_EQ(edit.caretX, 188);
    EXPECT_EQ(edit.textX, 105);
    type("a"); // 198 passes the limit 200 - 5 - 3 = 192
    // The caret is held at 192 and the text moves left by the 6-pixel overshoot, from 105 to 99.
    // The 15-pixel 'W' below then moves it 15 more, to 84.
    EXPECT_EQ(edit.caretX, 192);
    EXPECT_EQ(edit.textX, 99);
    type("W");
    EXPECT_EQ(edit.caretX, 192);
    EXPECT_EQ(edit.textX, 84);
    EXPECT_EQ(edit.caret, 10u);

    // Walking back scrolls the text to the right once the caret reaches the left limit.
    for (int i = 0; i < 10; ++i)
        edit.keyDown(37);
    // Each key 37 moves the caret one character left. At index 0 the text has scrolled back to 105
    // and the caret to 108.
    EXPECT_EQ(edit.caret, 0u);
    EXPECT_EQ(edit.caretX, 108);
    EXPECT_EQ(edit.textX, 105);
    edit.keyDown(37); // nothing left of index 0
    EXPECT_EQ(edit.caret, 0u);

    edit.keyDown(35); // End
    EXPECT_EQ(edit.caret, 10u);
    EXPECT_EQ(edit.caretX, 192);
    edit.keyDown(39); // Right at the end does nothing
    EXPECT_EQ(edit.caret, 10u);
    edit.keyDown(36); // Home
    EXPECT_EQ(edit.caret, 0u);
    EXPECT_EQ(edit.textX, 105);
    EXPECT_EQ(edit.caretX, 108);
}

TEST_F(GuiEdit, EditingKeysAndIgnoredCharacters) {
    load();
    type("abc");
    edit.keyDown(37);
    edit.keyDown(37); // caret after 'a'
    type("X");        // inserted at the caret
    EXPECT_EQ(edit.text(), "aXbc");
    edit.keyDown(46); // Delete removes the character after the caret
    EXPECT_EQ(edit.text(), "aXc");
    type("\b"); // backspace removes the one before it
    EXPECT_EQ(edit.text(), "ac");
    EXPECT_EQ(edit.caret, 1u);
    // Index 1 places the caret one 10-pixel character past 108.
    EXPECT_EQ(edit.caretX, 118);
    edit.keyDown(36);
    type("\b"); // nothing before index 0
    edit.keyDown(35);
    edit.keyDown(46); // nothing after the end
    // Tab, carriage return, escape and '%' are refused as typed characters.
    type("\t\r\x1b%");
    EXPECT_EQ(edit.text(), "ac");
    type("\xe9"); // Windows-1251 letters are typed like any other
    EXPECT_EQ(edit.text(), "ac\xe9");

    // A disabled box ignores both characters and keys, so the text and the caret index stay as
    // they were.
    edit.enabled = false;
    type("zz");
    edit.keyDown(36);
    EXPECT_EQ(edit.text(), "ac\xe9");
    EXPECT_EQ(edit.caret, 3u);
}

TEST_F(GuiEdit, TheMaximumLengthLimitsTypingAndSetText) {
    load();
    // Typing stops at MaxTextLen: 40 typed characters keep 30.
    type(std::string(40, 'q'));
    EXPECT_EQ(edit.text().size(), 30u);
    // setText cuts to the same limit and puts the caret after the last kept character.
    edit.setText(std::string(50, 'r'));
    EXPECT_EQ(edit.text(), std::string(30, 'r'));
    EXPECT_EQ(edit.caret, 30u);
    // Empty text brings the scroll and the caret back to their starting pixels, 105 and 108.
    edit.setText("");
    EXPECT_EQ(edit.caret, 0u);
    EXPECT_EQ(edit.textX, 105);
    EXPECT_EQ(edit.caretX, 108);
}

TEST_F(GuiEdit, WithoutMaxTextLenTheFileTextIsClearedAndTypingRefused) {
    // Without MaxTextLen the limit is 0, so the five letters of 'hello' exceed it. The text is
    // logged and cleared, and typing is refused.
    ASSERT_TRUE(loadText(screen, "object IEdit Chat\nEnable = 1\nText = 'hello'\nWidth = 100\nend\nend\n"));
    EXPECT_EQ(edit.text(), "");
    EXPECT_EQ(logCount("IEdit Chat: Text length is more then MaxTextLength (" + lastPath + ")"), 1);
    type("abc");
    EXPECT_EQ(edit.text(), "");
}

TEST_F(GuiEdit, AFileTextWithinTheLimitPutsTheCaretAtItsEnd) {
    load("Text = 'abc'\n");
    EXPECT_EQ(edit.text(), "abc");
    EXPECT_EQ(edit.caret, 3u);
    // Three 10-pixel characters after 108 give 138.
    EXPECT_EQ(edit.caretX, 138);
    EXPECT_EQ(logCount("color=orange"), 0);
}

TEST_F(GuiEdit, PasswordBoxesMeasureStars) {
    load("type = 'password'\n");
    EXPECT_TRUE(edit.password);
    type("WWW");
    // The caret is measured with the 7-pixel '*' rather than the 15-pixel 'W', while the stored
    // text keeps the real letters.
    EXPECT_EQ(edit.caretX, 108 + 3 * 7);
    EXPECT_EQ(edit.text(), "WWW");

    IEdit plain;
    Interface other;
    other.addObject(&plain);
    ASSERT_TRUE(loadText(other, "object IEdit E\ntype = password\nend\nend\n"));
    EXPECT_FALSE(plain.password); // the word must be written with its quotes
}

TEST_F(GuiEdit, ResizeMovesTheTextAndKeepsTheCaretAtTheEnd) {
    load("Text = 'ab'\n");
    // After resizing, left is 50 and the offsets 5 and 2 are added again, giving 55 and 27. The
    // caret stays at index 2, so caretX is 55 + 3 + 2 * 10.
    edit.resize(800, 600);
    EXPECT_EQ(edit.rect.left, 50);
    EXPECT_EQ(edit.textX, 55);
    EXPECT_EQ(edit.textY, 27);
    EXPECT_EQ(edit.caret, 2u);
    EXPECT_EQ(edit.caretX, 55 + 3 + 20);
}

// Every state texture except focus falls back to the common file; focus stays 0. The mask also
// comes from the common file.
TEST_F(GuiEdit, TexturesDefaultToCommonExceptFocus) {
    load("Tex_common = 'e.png'\n");
    EXPECT_EQ(edit.texPointed, services.images.at("e.png"));
    EXPECT_EQ(edit.texDisabled, services.images.at("e.png"));
    EXPECT_EQ(edit.texFocus, 0u);
    EXPECT_EQ(edit.maskCommon, services.masks.at("e.png"));
}

// The shown value falls by at most 1 per call and rises at once. When it is within 1 of the target
// it takes the target exactly: 78 goes straight to 77.5.
TEST(GuiLine, TheBarFallsOnePercentPerFrameAndRisesAtOnce) {
    ILine line;
    float value = 80;
    line.value = &value;
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 80);
    value = 20;
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 79);
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 78);
    value = 77.5f; // within one percent: shown as it is
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 77.5f);
    value = 80;
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 80);
    line.noSmoothing = true;
    value = 10;
    EXPECT_FLOAT_EQ(line.advanceDisplayed(), 10);
}

class GuiLineLoad : public GuiTest {};

// Whichever texture line comes later gives the mask. A ends with the disable texture, so its mask
// is empty.tga; B ends with the enable texture, so its mask is full.tga.
TEST_F(GuiLineLoad, TheLaterTextureGivesTheMask) {
    Interface screen;
    ILine a, b;
    screen.addObject(&a);
    screen.addObject(&b);
    ASSERT_TRUE(loadText(screen,
                         "object ILine A\nTextureEnable = 'full.tga'\nTextureDisable = 'empty.tga'\nend\n"
                         "object ILine B\nTextureDisable = 'empty.tga'\nTextureEnable = 'full.tga'\nend\n"
                         "end\n"));
    EXPECT_EQ(a.textureEnable, services.images.at("full.tga"));
    EXPECT_EQ(a.textureDisable, services.images.at("empty.tga"));
    EXPECT_EQ(a.mask, services.masks.at("empty.tga"));
    EXPECT_EQ(b.mask, services.masks.at("full.tga"));
}

class GuiAd : public GuiTest {};

TEST_F(GuiAd, AdsShareOneCountdownAndPickARandomImageWhenItExpires) {
    Interface screen;
    IAd first, second;
    screen.addObject(&first);
    screen.addObject(&second);
    ASSERT_TRUE(loadText(screen, "object IAd A\nTex = 'a1.png'\nTex = 'a2.png'\nTex = 'a3.png'\nend\n"
                                 "object IAd B\nend\nend\n"));
    ASSERT_EQ(first.images.size(), 3u);
    EXPECT_TRUE(second.images.empty());
    // Consecutive serial numbers show that each loaded ad takes the next number.
    EXPECT_EQ(second.serial, first.serial + 1);

    // A seed whose first picks are 1 then 2, so that a pick is told from no pick.
    unsigned seed = 1;
    // This finds the first seed whose first two rand() % 3 values are 1 and 2, so each pick
    // differs from the starting index 0 and from the pick before it.
    for (;; ++seed) {
        std::srand(seed);
        const int a = std::rand() % 3, b = std::rand() % 3;
        if (a == 1 && b == 2)
            break;
    }
    // Reseeding makes the ads draw the two values found above.
    std::srand(seed);
    IAd::countdown = IAd::changePeriod;

    first.update(3);
    EXPECT_EQ(first.current, 0u);
    second.update(1.5f); // the second ad counts the same countdown down
    first.update(0.25f);
    EXPECT_EQ(first.current, 0u);
    first.update(0.25f); // 5 seconds in all: the first ad picks
    EXPECT_EQ(first.current, 1u);
    EXPECT_FLOAT_EQ(IAd::countdown, IAd::changePeriod);

    // The countdown runs out on the image-less ad, which resets it without picking. The first ad
    // then needs a full 4.75 + 0.25 seconds more before it picks 2.
    second.update(5); // expires on the ad without images: nothing to pick, no crash
    EXPECT_EQ(second.current, 0u);
    first.update(4.75f);
    EXPECT_EQ(first.current, 1u);
    first.update(0.25f);
    EXPECT_EQ(first.current, 2u);
}

TEST_F(GuiAd, ElevenImagesAtMost) {
    Interface screen;
    IAd ad;
    screen.addObject(&ad);
    std::string text = "object IAd A\n";
    for (int i = 0; i < 13; ++i)
        text += "Tex = 'ad" + std::to_string(i) + ".png'\n";
    ASSERT_TRUE(loadText(screen, text + "end\nend\n"));
    // Of 13 Tex lines only 11 are kept, and each of the two extra lines is logged once.
    EXPECT_EQ(ad.images.size(), 11u);
    EXPECT_EQ(logCount("IAd A: more than 11 images"), 2);
}

class GuiVideoWidget : public GuiTest {};

TEST_F(GuiVideoWidget, TheWidgetPlaysItsVideoInMilliseconds) {
    Interface screen;
    IVideo video;
    screen.addObject(&video);
    ASSERT_TRUE(
        loadText(screen, "object IVideo Intro\nPath = 'Data/video/intro.avi'\nSpeed = 2\nend\nend\n"));
    EXPECT_EQ(logCount("color=orange"), 0); // other names are not reported
    EXPECT_EQ(services.videosOpened, std::vector<std::string>{"Data/video/intro.avi"});
    ASSERT_TRUE(video.hasVideo());
    auto* fake = static_cast<FakeVideo*>(video.video.get());
    screen.update(0.04f);
    screen.update(0.2f);
    // A long stall (the intro's first frame comes after the video opened)
    // must not run a short video to its end unseen.
    screen.update(5.0f);
    // Updates reach the video in milliseconds: 0.04 s becomes 40 and 0.2 s becomes 200, while the
    // 5-second stall arrives as 250.
    EXPECT_EQ(fake->advanced, (std::vector<unsigned>{40, 200, 250}));
    fake->loops = 2;
    // loopCount reads the video's own loop counter and setLoopCount writes it.
    EXPECT_EQ(video.loopCount(), 2);
    video.setLoopCount(0);
    EXPECT_EQ(fake->loops, 0);
    video.deleteVideo();
    EXPECT_FALSE(video.hasVideo());
    // After deleteVideo, loopCount reports 0 and update and draw have nothing to act on.
    EXPECT_EQ(video.loopCount(), 0);
    video.update(1.0f);
    video.draw(); // nothing to draw
}

TEST_F(GuiVideoWidget, AVideoThatDoesNotOpenLeavesTheWidgetEmpty) {
    Interface screen;
    IVideo video;
    screen.addObject(&video);
    ASSERT_TRUE(loadText(screen, "object IVideo Intro\nPath = 'missing.avi'\nend\nend\n"));
    // A path that fails to open leaves no video, so setLoopCount has nothing to set and loopCount
    // stays 0.
    EXPECT_FALSE(video.hasVideo());
    screen.update(0.1f);
    video.setLoopCount(3);
    EXPECT_EQ(video.loopCount(), 0);
    video.draw();
}

} // namespace
