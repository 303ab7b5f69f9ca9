/*
 * Tests that a SpellWidget name table reaches real screen widgets. Widgets are loaded from screen
 * text, wrapped in SpellWidgetAdapter objects and entered under their names in the class-level
 * Cltranslated table. Calls made through the table are then checked on the widgets underneath,
 * covering state, geometry, transparency and text. SpellWidgets enters names for the length of one
 * scope and takes them out when it ends. A table test pins down how doubled percent signs are
 * folded.
 */
#include "guitest.h"

#include "gui/spellwidget.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

namespace {

class GuiSpellWidget : public GuiTest {
protected:
    void TearDown() override {
        // The adapters are locals of each test, so entries left in the class-level table would
        // point at destroyed objects in the next test; clearing comes before the base teardown.
        Cltranslated::clear();
        GuiTest::TearDown();
    }
};

TEST_F(GuiSpellWidget, SpellsDriveRealWidgetsThroughTheNameTable) {
    Interface screen;
    IPanel help;
    ILabel strength;
    IButton fast;
    screen.addObject(&help);
    screen.addObject(&strength);
    screen.addObject(&fast);
    ASSERT_TRUE(loadText(screen,
                         "object IPanel HelpBg\nLeft = 10\nTop = 20\nWidth = 300\nHeight = 100\n"
                         "Color = 1 1 1 0.6\nend\nobject ILabel HelpStrenght\nend\n"
                         "object IButton Fast\nLeft = 500\nTop = 1000\nWidth = 64\nHeight = 64\nend\nend\n"));
    // Each adapter must outlive its table entry, since the table keeps pointers to these locals.
    SpellWidgetAdapter helpWidget(help), strengthWidget(strength), fastWidget(fast);
    Cltranslated::add("HelpBg", &helpWidget);
    Cltranslated::add("HelpStrenght", &strengthWidget);
    Cltranslated::add("Fast", &fastWidget);

    SpellWidget* button = Cltranslated::find("Fast");
    ASSERT_EQ(button, &fastWidget);
    button->setEnabled(true);
    button->setTagged(true);
    button->setSector(90);
    EXPECT_TRUE(fast.enabled);
    EXPECT_TRUE(fast.tagged);
    EXPECT_FLOAT_EQ(fast.angle, 90);
    // Enabled and tagged together give the Tagclick look, even though the button is not pressed.
    EXPECT_EQ(fast.look(), IButton::Look::Tagclick);
    // posX and posY report the Left and Top read from the text, 500 and 1000.
    EXPECT_FLOAT_EQ(button->posX(), 500);
    EXPECT_FLOAT_EQ(button->posY(), 1000);

    // Hover and press come from the screen's dispatch.
    click(screen, 530, 1030);
    // A full click leaves nothing pressed; pressed shows only between lButtonDown and lButtonUp,
    // as checked below.
    EXPECT_FALSE(button->isPressed());
    moveTo(screen, 530, 1030);
    EXPECT_TRUE(button->isHovered());
    // The fake mouse state is set to match each event before the screen is told of it.
    services.left = true;
    screen.lButtonDown();
    EXPECT_TRUE(button->isPressed());
    services.left = false;
    screen.lButtonUp();

    SpellWidget* panel = Cltranslated::find("HelpBg");
    // The file's alpha of 0.6 gives a base transparency of 1 - 0.6 = 0.4.
    EXPECT_NEAR(panel->baseTransparency(), 0.4f, 1e-6);
    panel->setTransparency(0.25f);
    EXPECT_FLOAT_EQ(help.transparency, 0.25f);
    // Moving keeps the 300 x 100 size: left 530, right 530 + 300 = 830, bottom 984 + 100 = 1084.
    panel->setPosition(530, 984);
    EXPECT_EQ(help.rect.left, 530);
    EXPECT_EQ(help.rect.right, 830);
    EXPECT_EQ(help.rect.bottom, 1084);
    panel->setVisible(false);
    EXPECT_FALSE(help.visible);
    EXPECT_FALSE(panel->isVisible());

    Cltranslated::find("HelpStrenght")->setText("Velocity: 150%%");
    EXPECT_EQ(strength.text(), "Velocity: 150%");
}

TEST_F(GuiSpellWidget, AScreenEntersItsWidgetsAndTakesThemOutAgain) {
    IButton slow, fast, other;
    ILabel name;
    {
        // SpellWidgets enters names into the same Cltranslated table; the check after the block
        // shows its entries leave when it goes out of scope.
        SpellWidgets widgets;
        widgets.enter("Slow", &slow);
        widgets.enter("HelpName", &name);
        widgets.enter("", &fast);       // no name: not entered
        widgets.enter("Fast", nullptr); // no widget: not entered
        EXPECT_EQ(Cltranslated::entries().size(), 2u);
        EXPECT_EQ(Cltranslated::find("Fast"), nullptr);
        ASSERT_NE(Cltranslated::find("Slow"), nullptr);
        Cltranslated::find("Slow")->setEnabled(true);
        EXPECT_TRUE(slow.enabled);

        widgets.enter("Slow", &other); // replaces the earlier entry
        Cltranslated::find("Slow")->setVisible(false);
        EXPECT_FALSE(other.visible);
        EXPECT_TRUE(slow.visible);
        EXPECT_EQ(Cltranslated::find("Slow"), widgets.find("Slow"));
    }
    EXPECT_TRUE(Cltranslated::entries().empty());
}

// A "%%" pair becomes one "%", a lone "%" stays, and other format letters are untouched; "%%%"
// folds its first pair and keeps the last sign.
TEST(GuiSpellWidgetText, OnlyDoubledPercentSignsAreFolded) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"50%%", "50%"}, {"%%%", "%%"}, {"%d %s", "%d %s"}, {"%%%%", "%%"}, {"", ""}, {"%", "%"}};
    for (const auto& c : cases)
        EXPECT_EQ(SpellWidgetAdapter::unescapePercent(c.in), c.out) << c.in;
}

} // namespace
