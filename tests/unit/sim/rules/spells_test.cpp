/*
 * Tests the spells that ClAllSpell loads from text. FakeWidget stands in for the on-screen
 * buttons: the spell code sets its fields and the tests set pressed and hovered. Loading parses
 * the text into levels that carry values over. update arms and shows buttons for the selected
 * piece and ages cooldowns and effects, and castAll applies an armed spell to a target piece.
 * Further tests check load errors and their log lines, value ranges, file size, and each match's
 * own player and side bits.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/limits.h"
#include "base/log.h"
#include "sim/intellect.h"
#include "sim/spells/clallspell.h"
#include "sim/spells/special.h"
#include "sim/spells/spellwidget.h"
#include "simfixture.h"

namespace {

using simtest::makeWorld;

// Each setter stores its value in a public field for the tests to check, and pressed and hovered
// stand for mouse input. transparency and sector start at -1, so a value there shows that the
// spell code set it.
class FakeWidget : public SpellWidget {
public:
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    void setTagged(bool t) override { tagged = t; }
    bool isTagged() const override { return tagged; }
    bool isPressed() const override { return pressed; }
    bool isHovered() const override { return hovered; }
    float posX() const override { return x; }
    float posY() const override { return y; }
    void setPosition(float nx, float ny) override {
        x = nx;
        y = ny;
    }
    void setText(const std::string& t) override { text = t; }
    float baseTransparency() const override { return base; }
    void setTransparency(float t) override { transparency = t; }
    void setSector(float d) override { sector = d; }

    bool visible = true, enabled = true, tagged = false, pressed = false, hovered = false;
    float x = 0, y = 0, base = 0.5f, transparency = -1, sector = -1;
    std::string text;
};

// Fast: level 1 for everybody, level 2 beyond the default player level.
const char* const magicText = R"(
; spells of the test
spell Fast
  Key Q
  Type defender captain bogus ;
  Team team_my team_ball ;
  begin 1 radial 150 velocity 2 0 0.5 w 0 3 0 mass 0.5 time_action 0.5 cost_mana 30 cooldown 2
  end
  begin 9 cost_mana 50
  end
EndSpell
spell Heal Key H radial 10 end EndSpell
spell Slow
  Key W
  Type attacker ;
  Team team_rival ;
  begin 1 radial 200 velocity 0.5 0.5 1 mass 2 mass_return 0.25 time_action 1 cost_mana 10 cooldown 1
  end
EndSpell
spell Freeze
  Key E
  Type defender ;
  Team team_rival team_my ;
  velocity 7 7 7
  begin 2 radial 100 mass 4 time_action 0.5 cost_mana 20 cooldown 3
  end
EndSpell
)";

// The widgets are made before init so that its lookup finds them. The lookup returns null for any
// other name, and std::map keeps their addresses stable.
struct SpellsTest : ::testing::Test {
    void SetUp() override {
        // operator[] default-constructs each named widget.
        for (const char* n : {"Fast", "Slow", "Freeze", "HelpBg", "HelpName", "HelpLevel", "HelpMana",
                              "HelpRadial", "HelpTime", "HelpStrenght"})
            widgets[n];
        world = makeWorld();
        spells = std::make_unique<ClAllSpell>(world, "/nonexistent/Magic.txt");
        const std::string in(magicText);
        ASSERT_EQ(spells->load(in), ClAllSpell::LoadResult::Ok);
        spells->init([this](const std::string& n) -> SpellWidget* {
            auto it = widgets.find(n);
            return it == widgets.end() ? nullptr : &it->second;
        });
        // Of the four spells in the text, Heal does not become one.
        ASSERT_EQ(spells->spells().size(), 3u);
    }

    ClSpell& spell(int i) { return *spells->spells()[i]; }
    void select(int i) {
        for (auto& d : world.dibs)
            d.selected = false;
        if (i >= 0)
            world.dibs[i].selected = true;
    }

    std::map<std::string, FakeWidget> widgets;
    World world;
    std::unique_ptr<ClAllSpell> spells;
};

TEST_F(SpellsTest, FileGrammarBuildsSpellsWithCarriedOverLevels) {
    ClSpell& fast = spell(0);
    EXPECT_STREQ(fast.name(), "Fast");
    EXPECT_STREQ(spell(1).name(), "Slow");
    EXPECT_STREQ(spell(2).name(), "Freeze");
    EXPECT_EQ(fast.id, 0);
    EXPECT_EQ(spell(1).id, 1);
    EXPECT_EQ(spell(2).id, 2);
    EXPECT_EQ(fast.key, 'Q');
    // defender and captain set bits 16 and 1, and bogus adds nothing.
    EXPECT_EQ(fast.typeMask, 16 | 1);
    EXPECT_EQ(fast.teamMask, team_my | team_ball);
    ASSERT_EQ(fast.levels.size(), 2u);
    // Only the first level is unlocked at player level 7.
    EXPECT_EQ(fast.currentLevel, 0);
    const StInfoFast& l1 = fast.levels[0];
    EXPECT_EQ(l1.begin, 1);
    EXPECT_FLOAT_EQ(l1.radial, 150.0f);
    EXPECT_EQ(l1.velocity, MyVector3<double>(2.0, 0.0, 0.5));
    // A zero component returns with factor 1, not an infinity.
    EXPECT_EQ(l1.velocity_return, MyVector3<double>(0.5, 1.0, 2.0));
    EXPECT_EQ(l1.w_return, MyVector3<double>(1.0, 1.0 / 3.0, 1.0));
    EXPECT_FLOAT_EQ(l1.mass_return, 2.0f);
    EXPECT_EQ(l1.cost_mana, 30);
    EXPECT_FLOAT_EQ(l1.cooldown, 2.0f);
    // The second level repeats only begin and cost_mana: the rest carries over.
    const StInfoFast& l2 = fast.levels[1];
    EXPECT_EQ(l2.begin, 9);
    EXPECT_EQ(l2.cost_mana, 50);
    EXPECT_FLOAT_EQ(l2.radial, 150.0f);
    EXPECT_EQ(l2.velocity, l1.velocity);

    ClSpell& slow = spell(1);
    EXPECT_FLOAT_EQ(slow.levels[0].mass_return, 0.25f); // explicit value after "mass"
    // Freeze takes no velocity words: their numbers are skipped as unknown words.
    ClSpell& freeze = spell(2);
    ASSERT_EQ(freeze.levels.size(), 1u);
    EXPECT_EQ(freeze.levels[0].velocity, MyVector3<double>());
    EXPECT_FLOAT_EQ(freeze.levels[0].mass, 4.0f);
    EXPECT_EQ(freeze.teamMask, team_rival | team_my);
}

TEST_F(SpellsTest, SelectByKeyArmsOneSpellAndDisarmsTheOthers) {
    spells->selectByKey('Q');
    EXPECT_TRUE(spell(0).armed);
    spells->selectByKey('W');
    EXPECT_FALSE(spell(0).armed);
    EXPECT_TRUE(spell(1).armed);
    // An unknown key changes nothing, so Slow stays armed.
    spells->selectByKey('Z'); // no spell has it
    EXPECT_TRUE(spell(1).armed);
    EXPECT_FALSE(spell(2).armed);
}

// When another spell becomes armed, update makes it current and disarms the one before.
TEST_F(SpellsTest, UpdateKeepsAtMostOneSpellArmed) {
    select(2); // a defender: Fast and Freeze can be shown
    spells->update(0.01f);
    spell(0).armed = true;
    spells->update(0.01f);
    EXPECT_EQ(spells->current(), &spell(0));
    spell(2).armed = true;
    spells->update(0.01f);
    EXPECT_EQ(spells->current(), &spell(2));
    EXPECT_FALSE(spell(0).armed);
    EXPECT_TRUE(spell(2).armed);
}

// Fast's radial is 150 around caster piece 2 at (400, 150). Piece 3 at x = 550 is exactly 150 away
// and is refused, while 549.5 is inside. The ball at distance 100 is allowed by team_ball. Rival 7
// is only 50 away, but Fast's mask lacks team_rival.
TEST_F(SpellsTest, CastNeedsTargetStrictlyInsideRadialAndAllowedKind) {
    select(2); // caster at (400, 150)
    spells->update(0.01f);
    ClSpell& fast = spell(0);
    struct Case {
        const char* what;
        int target;
        MyVector3<double> pos;
        bool casts;
    } cases[] = {
        {"own piece at exactly radial", 3, {550.0, 150.0, 0.0}, false},
        {"own piece just inside", 3, {549.5, 150.0, 0.0}, true},
        {"ball inside", 10, {400.0, 250.0, 0.0}, true},
        {"rival inside but not in the team mask", 7, {400.0, 200.0, 0.0}, false},
        {"index past the pieces", 11, {0.0, 0.0, 0.0}, false},
        {"no target", -1, {0.0, 0.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const World fresh = makeWorld();
        // Copying into the existing vector keeps the pieces at their addresses, so the pointers
        // the spells hold remain valid.
        world.dibs = fresh.dibs; // copied in place: the spells hold pointers to the pieces
        select(2);
        spells->player().mana = 100;
        fast.reset();
        spells->update(0.01f);
        fast.armed = true;
        // Only in-range indices move a piece; 11 and -1 go to castAll untouched.
        if (c.target >= 0 && c.target < 11)
            world.dibs[c.target].mpos = c.pos;
        spells->castAll(c.target, 0, 0);
        EXPECT_EQ(fast.effects.size(), c.casts ? 1u : 0u);
        // A cast costs Fast's 30 from 100, and a refused cast costs nothing.
        EXPECT_EQ(spells->player().mana, c.casts ? 70 : 100);
        EXPECT_EQ(fast.armed, !c.casts);
        EXPECT_EQ(spells->changed(), c.casts);
        if (c.casts) {
            // Mass 1 times the factor 0.5 takes effect at the cast, and the piece is marked moved.
            EXPECT_DOUBLE_EQ(world.dibs[c.target].m, 0.5);
            EXPECT_TRUE(world.dibs[c.target].moved);
            EXPECT_FLOAT_EQ(fast.cooldownLeft, 2.0f);
        }
        spells->clearChanged();
    }
}

TEST_F(SpellsTest, CastRefusedWithoutCasterManaOrWhileCoolingDown) {
    ClSpell& fast = spell(0);
    world.dibs[3].mpos = MyVector3<double>(450.0, 150.0, 0.0);
    // No selected piece.
    fast.armed = true;
    spells->castAll(3, 0, 0);
    EXPECT_TRUE(fast.effects.empty());
    // Not enough mana.
    select(2);
    spells->update(0.01f);
    fast.armed = true;
    spells->player().mana = 29;
    spells->castAll(3, 0, 0);
    EXPECT_TRUE(fast.effects.empty());
    // Not armed.
    spells->player().mana = 100;
    fast.armed = false;
    spells->castAll(3, 0, 0);
    EXPECT_TRUE(fast.effects.empty());
    // Cast, then the cooldown blocks the next cast until it has passed.
    fast.armed = true;
    spells->castAll(3, 0, 0);
    ASSERT_EQ(fast.effects.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        fast.armed = true;
        spells->castAll(3, 0, 0);
        EXPECT_LE(fast.effects.size(), 1u);
        EXPECT_EQ(spells->player().mana, 70);
        spells->update(0.5f);
    }
    // After 2.1 s in total the cooldown reads -1 as its ready value, and the 0.5 s effect has
    // already ended. The new cast leaves 70 - 30 = 40.
    spells->update(0.6f); // 2.1 s after the cast
    EXPECT_FLOAT_EQ(fast.cooldownLeft, -1.0f);
    fast.armed = true;
    spells->castAll(3, 0, 0);
    EXPECT_EQ(fast.effects.size(), 1u); // the first effect has ended meanwhile
    EXPECT_EQ(spells->player().mana, 40);
}

TEST_F(SpellsTest, EffectScalesSetVelocityOnlyAndEndsAfterItsTime) {
    select(2);
    spells->update(0.01f);
    ClSpell& fast = spell(0);
    Piece& t = world.dibs[3];
    t.mpos = MyVector3<double>(450.0, 150.0, 0.0);
    fast.armed = true;
    spells->castAll(3, 0, 0);
    ASSERT_EQ(fast.effects.size(), 1u);
    spells->clearChanged();

    // A kick sets the velocity: scaled on the next frame.
    t.setVelocity(MyVector3<double>(10.0, 20.0, 0.0));
    spells->update(0.25f);
    EXPECT_EQ(t.vel, MyVector3<double>(20.0, 0.0, 0.0));
    EXPECT_FALSE(t.moved);
    EXPECT_TRUE(spells->changed());
    spells->clearChanged();

    // A velocity changed without the moved flag (a wall bounce) is not scaled again.
    t.vel = MyVector3<double>(-20.0, 4.0, 0.0);
    spells->update(0.25f); // 0.5 s: remaining time exactly 0, still active
    ASSERT_EQ(fast.effects.size(), 1u);
    EXPECT_EQ(t.vel, MyVector3<double>(-20.0, 4.0, 0.0));
    EXPECT_FALSE(spells->changed());

    // At the end the return factors (0.5, 1, 2) turn (-20, 4, 0) into (-10, 4, 0), and mass 0.5
    // times 2 comes back to 1.
    spells->update(0.25f); // negative: ends, velocity by the return factors, mass back
    EXPECT_TRUE(fast.effects.empty());
    EXPECT_EQ(t.vel, MyVector3<double>(-10.0, 4.0, 0.0));
    EXPECT_DOUBLE_EQ(t.m, 1.0);
    EXPECT_TRUE(spells->changed());
}

// Freeze's velocity words came before any level and were skipped, so its factor is zero. Any kick
// is zeroed, and the return factors of 1 leave the final velocity as it is.
TEST_F(SpellsTest, FreezeStopsAKickedPieceAndLeavesItsVelocityAtTheEnd) {
    select(2);
    spells->update(0.01f);
    ClSpell& freeze = spell(2);
    Piece& t = world.dibs[7]; // rival, allowed by Freeze
    t.mpos = MyVector3<double>(400.0, 200.0, 0.0);
    freeze.armed = true;
    spells->castAll(7, 0, 0);
    ASSERT_EQ(freeze.effects.size(), 1u);
    EXPECT_DOUBLE_EQ(t.m, 4.0);
    t.setVelocity(MyVector3<double>(100.0, -50.0, 0.0));
    spells->update(0.25f);
    EXPECT_EQ(t.vel, MyVector3<double>(0.0, 0.0, 0.0));
    t.vel = MyVector3<double>(3.0, 4.0, 0.0);
    t.moved = false;
    spells->update(0.25f);
    spells->update(0.25f);
    EXPECT_TRUE(freeze.effects.empty());
    EXPECT_EQ(t.vel, MyVector3<double>(3.0, 4.0, 0.0));
    EXPECT_DOUBLE_EQ(t.m, 1.0);
}

// The button is visible only for a selected piece whose role the spell allows. It is tagged while
// armed, and sector shows the cooldown as 360 times the fraction left: 1.5 of 2 gives 270.
TEST_F(SpellsTest, ButtonFollowsSelectionCooldownAndMana) {
    FakeWidget& fastButton = widgets["Fast"];
    FakeWidget& slowButton = widgets["Slow"];
    spells->update(0.01f); // nothing selected
    EXPECT_FALSE(fastButton.visible);
    select(2); // defender: Fast shown, Slow (attackers only) hidden
    spells->update(0.01f);
    EXPECT_TRUE(fastButton.visible);
    EXPECT_TRUE(fastButton.enabled);
    EXPECT_FALSE(slowButton.visible);
    EXPECT_FLOAT_EQ(fastButton.sector, 0.0f);

    fastButton.pressed = true;
    spells->update(0.01f);
    EXPECT_TRUE(spell(0).armed);
    EXPECT_TRUE(fastButton.tagged);
    fastButton.pressed = false;

    world.dibs[3].mpos = MyVector3<double>(450.0, 150.0, 0.0);
    spells->castAll(3, 0, 0);
    EXPECT_FALSE(fastButton.tagged);
    spells->update(0.5f); // 1.5 s of 2 left
    EXPECT_FALSE(fastButton.enabled);
    EXPECT_FLOAT_EQ(fastButton.sector, 270.0f);
    fastButton.pressed = true; // pressing a disabled button does not arm
    spells->update(0.01f);
    EXPECT_FALSE(spell(0).armed);
    fastButton.pressed = false;

    spells->player().mana = 10;
    // With the cooldown over, sector reads 360, yet 10 mana is below the cost of 30, so the button
    // stays disabled.
    spells->update(2.0f); // ready, but too little mana
    EXPECT_FLOAT_EQ(fastButton.sector, 360.0f);
    EXPECT_FALSE(fastButton.enabled);

    // Deselecting hides the button and disarms.
    spells->player().mana = 100;
    spells->update(0.01f);
    spell(0).armed = true;
    select(-1);
    spells->update(0.01f);
    EXPECT_FALSE(fastButton.visible);
    EXPECT_FALSE(spell(0).armed);
}

// resetAll ends the effects and sets the cooldown to 0, so the next cast goes through at once.
TEST_F(SpellsTest, ResetAllClearsEffectsAndCooldown) {
    select(2);
    spells->update(0.01f);
    world.dibs[3].mpos = MyVector3<double>(450.0, 150.0, 0.0);
    spell(0).armed = true;
    spells->castAll(3, 0, 0);
    ASSERT_FALSE(spell(0).effects.empty());
    spells->resetAll();
    EXPECT_TRUE(spell(0).effects.empty());
    EXPECT_FLOAT_EQ(spell(0).cooldownLeft, 0.0f);
    spells->update(0.01f);
    spell(0).armed = true;
    spells->castAll(3, 0, 0);
    EXPECT_EQ(spell(0).effects.size(), 1u);
}

// Hovering fades the help in over 0.2 s. After 0.1 s the transparency is 0.5 times (0.2 - 0.1) /
// 0.2 = 0.25. The background sits 16 above the button, and the texts appear only once the fade is
// complete.
TEST_F(SpellsTest, HelpPanelFadesInThenShowsTheLevel) {
    select(2);
    FakeWidget& button = widgets["Fast"];
    button.x = 100;
    button.y = 200;
    button.hovered = true;
    spells->update(0.1f);
    FakeWidget& bg = widgets["HelpBg"];
    EXPECT_TRUE(bg.visible);
    EXPECT_FALSE(widgets["HelpName"].visible);
    EXPECT_NEAR(bg.transparency, 0.5f * (0.2f - 0.1f) / 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(bg.y, 184.0f);
    spells->update(0.15f);
    EXPECT_FLOAT_EQ(spell(0).helpFade, 0.2f);
    EXPECT_FLOAT_EQ(bg.transparency, 0.0f);
    EXPECT_TRUE(widgets["HelpStrenght"].visible);
    EXPECT_EQ(widgets["HelpName"].text, "Fast ");
    EXPECT_EQ(widgets["HelpLevel"].text, "Level: 1");
    EXPECT_EQ(widgets["HelpMana"].text, "Mana: 30");
    EXPECT_EQ(widgets["HelpRadial"].text, "Radial: 150");
    EXPECT_EQ(widgets["HelpTime"].text, "Time action: 0.5");
    // Fast's x velocity factor of 2 is shown as 200.
    EXPECT_EQ(widgets["HelpStrenght"].text, "Velocity: 200%%");
    // The strength line sits at the button plus (110, 78).
    EXPECT_FLOAT_EQ(widgets["HelpStrenght"].x, 210.0f);
    EXPECT_FLOAT_EQ(widgets["HelpStrenght"].y, 278.0f);

    // Unhovering hides the texts first, and the background stays until the fade has run out.
    button.hovered = false;
    spells->update(0.15f);
    EXPECT_FALSE(widgets["HelpName"].visible);
    EXPECT_TRUE(bg.visible);
    spells->update(0.15f);
    EXPECT_FALSE(bg.visible);
    EXPECT_FLOAT_EQ(spell(0).helpFade, 0.0f);
}

TEST_F(SpellsTest, MissingWidgetsLeaveTheLogicWorking) {
    // init without a lookup finds no widgets, and casting still works.
    spells->init(); // no widgets to find
    select(2);
    spells->selectByKey('Q');
    spells->update(0.01f);
    world.dibs[3].mpos = MyVector3<double>(450.0, 150.0, 0.0);
    spells->castAll(3, 0, 0);
    EXPECT_EQ(spell(0).effects.size(), 1u);
}

// Begin 8 is above the default player level of 7, so no level is current, the button stays hidden,
// and a forced arm still casts nothing.
TEST(SpellLevels, LockedSpellCannotBeCast) {
    World world = makeWorld();
    ClAllSpell spells(world, "/nonexistent/Magic.txt");
    const std::string in(
        "spell Fast Key Q Type defender ; Team team_my ; begin 8 radial 500 mass 2 end EndSpell");
    ASSERT_EQ(spells.load(in), ClAllSpell::LoadResult::Ok);
    ClSpell& fast = *spells.spells()[0];
    EXPECT_EQ(fast.currentLevel, -1);
    world.dibs[2].selected = true;
    spells.selectByKey('Q');
    spells.update(0.01f);
    EXPECT_FALSE(fast.armed); // hidden button disarms
    fast.armed = true;
    spells.castAll(3, 0, 0);
    EXPECT_TRUE(fast.effects.empty());
}

// Points mainLog at a file unique to this process. text closes the log before reading it back, so
// that everything written is in the file.
struct LogCapture {
    explicit LogCapture(const std::string& name)
        : path(std::string(ZELVIK_BINARY_DIR) + "/simlogic_" + std::to_string(::getpid()) + "_" + name) {
        mainLog.open(path.c_str());
    }
    std::string text() {
        mainLog.close();
        return simtest::readFile(path);
    }
    std::string path;
};

// An unreadable path gives OpenFailed with no spells. Bad input gives InputError, keeps the spells
// read before it and logs an input error, while a list cut off by the end of text is accepted.
TEST(MagicFile, ReportsOpenAndInputErrorsAndKeepsSpellsReadSoFar) {
    World world = makeWorld();
    {
        LogCapture log("magic_open.html");
        ClAllSpell spells(world, "/nonexistent/Magic.txt");
        EXPECT_EQ(spells.loadResult(), ClAllSpell::LoadResult::OpenFailed);
        EXPECT_TRUE(spells.spells().empty());
        EXPECT_NE(log.text().find("Error on loading magic: failed opening for reading"), std::string::npos);
    }
    struct Case {
        const char* text;
        ClAllSpell::LoadResult result;
        std::size_t spells;
    } cases[] = {
        {"spell Fast begin 1 end EndSpell spell", ClAllSpell::LoadResult::InputError, 1},
        {"spell Fast radial notanumber end EndSpell spell Slow end EndSpell",
         ClAllSpell::LoadResult::InputError, 1},
        {"spell Fast Type defender attacker", ClAllSpell::LoadResult::Ok, 1}, // list cut by the end
        {"spell Fast Team team_my", ClAllSpell::LoadResult::Ok, 1},
        {"spell Heal radial 10 end EndSpell spell Slow end EndSpell", ClAllSpell::LoadResult::Ok, 1},
        {"\x01\x02\xff garbage 1e999 ;;;", ClAllSpell::LoadResult::Ok, 0},
        {"", ClAllSpell::LoadResult::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log("magic_input.html");
        ClAllSpell spells(world, "/nonexistent/Magic.txt");
        const std::string in(c.text);
        EXPECT_EQ(spells.load(in), c.result);
        EXPECT_EQ(spells.spells().size(), c.spells);
        const bool reported = log.text().find("Error on loading magic: input error") != std::string::npos;
        EXPECT_EQ(reported, c.result == ClAllSpell::LoadResult::InputError);
    }
}

// Files that cannot be read whole: refused with a line naming them, no spell
// taken, nothing read without end. The network match logs the same reason.
TEST(MagicFile, FilesThatCannotBeReadWholeAreRefusedByName) {
    // One byte over the limit is refused. The 31-character spell text padded to exactly the limit
    // loads.
    const std::string big =
        simtest::writeTemp("magic_big.txt", std::string(limits::maxSpellFileBytes + 1, ' '));
    const std::string fits =
        simtest::writeTemp("magic_fits.txt", "spell Fast begin 1 end EndSpell" +
                                                 std::string(limits::maxSpellFileBytes - 31, ' '));
    const struct {
        std::string path;
        ClAllSpell::LoadResult result;
        std::size_t spells;
        const char* says;
    } cases[] = {
        {big, ClAllSpell::LoadResult::InputError, 0, "is larger than 4194304 bytes"},
        {"/", ClAllSpell::LoadResult::InputError, 0, "cannot read /"},
        {fits, ClAllSpell::LoadResult::Ok, 1, ""},
    };
    World world = makeWorld();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log("magic_whole.html");
        ClAllSpell spells(world, c.path);
        EXPECT_EQ(spells.loadResult(), c.result);
        EXPECT_EQ(spells.spells().size(), c.spells);
        const std::string text = log.text();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find("Error on loading magic") != std::string::npos,
                  c.result != ClAllSpell::LoadResult::Ok)
            << text;
    }
    // loadIntellectTuning refuses the same files and leaves the tuning at its default.
    IntellectTuning tuning;
    EXPECT_FALSE(loadIntellectTuning(big, tuning));
    EXPECT_FALSE(loadIntellectTuning("/", tuning));
    EXPECT_FLOAT_EQ(tuning.size_max_goal.x, 500.0f) << "the tuning is left as it was";
    std::remove(big.c_str());
    std::remove(fits.c_str());
}

TEST(MagicFile, NegativeMassFactorIsRejectedWithAWarning) {
    World world = makeWorld();
    LogCapture log("magic_mass.html");
    ClAllSpell spells(world, "/nonexistent/Magic.txt");
    // The level with mass -2 is dropped with a logged warning, and the level with mass 3 is kept.
    const std::string in("spell Freeze begin 1 mass -2 end begin 2 mass 3 end EndSpell");
    spells.load(in);
    ASSERT_EQ(spells.spells().size(), 1u);
    EXPECT_EQ(spells.spells()[0]->levels.size(), 1u);
    EXPECT_FLOAT_EQ(spells.spells()[0]->levels[0].mass, 3.0f);
    EXPECT_NE(log.text().find("Failed input Freeze: Magic.txt, line 1: mass -2"), std::string::npos);
}

TEST(MagicFile, ValuesOutOfRangeAreRefusedWithTheirLine) {
    // Each case: a level on line 3 that must be refused, between two good ones.
    struct Case {
        const char* value;
        const char* reason;
    } cases[] = {
        {"cost_mana -2147483648", "cost_mana -2147483648 outside 0..1000"},
        {"cost_mana 1001", "cost_mana 1001 outside"},
        {"cooldown -1", "cooldown -1"},
        {"time_action 1e30", "time_action 1e+30"},
        {"radial -5", "radial -5 outside"},
        {"velocity 1 1e300 1", "a velocity or w factor outside"},
        {"w_return -2000 1 1", "a velocity or w factor outside"},
        {"mass 5000", "mass 5000"},
        {"damage 2000", "damage 2000 outside 0..1000"},
        {"damage -1", "damage -1 outside"},
        {"max 17", "max 17 outside 0..16"},
        {"max -2147483648", "max -2147483648 outside"},
    };
    World world = makeWorld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LogCapture log("magic_range.html");
        ClAllSpell spells(world, "/nonexistent/Magic.txt");
        const std::string in(std::string("spell Fast\n begin 1 cost_mana 10 end\n begin 2 ") + c.value +
                             " end\n begin 3 cost_mana 20 cooldown 1 time_action 1 radial 1 velocity 1 1 1 "
                             "w 1 1 1 mass 1 damage 0 max 0 end\nEndSpell\n");
        EXPECT_EQ(spells.load(in), ClAllSpell::LoadResult::Ok);
        ASSERT_EQ(spells.spells().size(), 1u);
        ASSERT_EQ(spells.spells()[0]->levels.size(), 2u);
        EXPECT_EQ(spells.spells()[0]->levels[1].cost_mana, 20);
        const std::string text = log.text();
        EXPECT_NE(text.find("Failed input Fast: Magic.txt, line 3: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST(MagicFile, TheShippedFileLoadsWithoutAWarning) {
    World world = makeWorld();
    LogCapture log("magic_shipped.html");
    // The path is relative, so the test runs from the directory that holds Data.
    ClAllSpell spells(world, "Data/Magic/Magic.txt");
    EXPECT_EQ(spells.loadResult(), ClAllSpell::LoadResult::Ok);
    ASSERT_EQ(spells.spells().size(), 4u);
    // Mines come last, so that the spells keep the ids older peers know.
    const char* names[] = {"Fast", "Slow", "Freeze", "Mines"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(spells.spells()[static_cast<size_t>(i)]->name(), names[i]);
    EXPECT_TRUE(spells.spells()[3]->placesMines());
    EXPECT_EQ(log.text().find("Failed input"), std::string::npos);
}

// Kind bits are counted from the player's side. Group 4 marks a dead piece, and side 3 has no
// team, no rival and no bits.
TEST(PlayerSide, AccessorsAndKindBits) {
    World world = makeWorld();
    ClAllSpell spells(world, "/nonexistent/Magic.txt"); // starts on side 1
    PlayerState& p = spells.player();
    EXPECT_EQ(p.team(), 1);
    EXPECT_EQ(p.rival(), 2);
    EXPECT_EQ(spellKindBitsFor(world.dibs[0], p.side), team_my);
    EXPECT_EQ(spellKindBitsFor(world.dibs[5], p.side), team_rival);
    EXPECT_EQ(spellKindBitsFor(world.dibs[10], p.side), team_ball);
    world.dibs[5].group = 4; // a dead rival
    EXPECT_EQ(spellKindBitsFor(world.dibs[5], p.side), team_rival_dead);
    EXPECT_EQ(mineKindBitFor(world.dibs[5], p.side), team_rival_dead);
    p.side = 2;
    EXPECT_EQ(p.rival(), 1);
    EXPECT_EQ(spellKindBitsFor(world.dibs[0], p.side), team_rival);
    EXPECT_EQ(spellKindBitsFor(world.dibs[5], p.side), team_my_dead);
    p.side = 3;
    EXPECT_EQ(p.team(), -1);
    EXPECT_EQ(p.rival(), -1);
    EXPECT_EQ(spellKindBitsFor(world.dibs[0], p.side), 0);
}

// Each match's spells keep their own player: a second match (a screen's
// match beside training, a test beside another) changes nothing in the first.
TEST(PlayerSide, EachMatchHasItsOwnPlayer) {
    World a = makeWorld(), b = makeWorld();
    ClAllSpell first(a, "/nonexistent/Magic.txt");
    first.player().side = 2;
    first.player().mana = 30;
    ClAllSpell second(b, "/nonexistent/Magic.txt");
    second.setPlayerLevel(3);
    EXPECT_EQ(first.player().side, 2);
    EXPECT_EQ(first.player().mana, 30);
    EXPECT_EQ(first.player().level, 7);
    EXPECT_EQ(second.player().side, 1);
    EXPECT_EQ(second.player().mana, 100);
    EXPECT_EQ(second.player().level, 3);
}

} // namespace
