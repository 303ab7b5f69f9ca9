/*
 * Tests mines from laying to firing. A mine set in a world's mine list acts on a piece that runs
 * into it: the mine is removed, the piece takes its damage and dies at zero life, and a piece the
 * mine does not act on bounces off. Halves splits the box between the two sides, and checkMine
 * uses those halves to accept or refuse a spot. The Mines button lays a mine locally, or sends the
 * spot to a mine sink when online, and ComputerMines lays mines for side 2 within its own budget.
 * Each case builds a fresh world from the simtest fixture.
 */
#include <gtest/gtest.h>

#include "sim/mines.h"
#include "sim/physics.h"
#include "sim/spells/special.h"
#include "simfixture.h"

namespace {

// Piece 1 (side 1, at (250, 150)) runs at a mine 100 further up.
TEST(MinesInPlay, AcceptedPieceLosesLifeAndTheMineGoesOthersBounce) {
    // kindMask is the mine's mask, life is the piece's starting life, and acts says whether the
    // mine should fire and vanish.
    struct Case {
        const char* what;
        int32_t mask;
        float life;
        bool acts;
    } cases[] = {
        {"mine for my side", team_my, 100.0f, true},
        {"mine for the rival side", team_rival, 100.0f, false},
        {"deadly mine", team_my, 30.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = simtest::makeWorld();
        ClMine mine;
        mine.x = 250.0;
        mine.y = 250.0;
        mine.radius = 10.0f;
        mine.kindMask = c.mask;
        mine.lifetime = 100.0f;
        mine.damage = 30.0f;
        w.mines.add(mine);
        Piece& d = w.dibs[1];
        d.life = c.life;
        d.vel = MyVector3<double>(0.0, 100.0, 0.0);
        Physics physics(w);
        ASSERT_EQ(physics.type, event_mine);
        // Piece 1 starts at y = 150 and the mine is at y = 250. Contact comes when the centres are
        // 20 + 10 = 30 apart, so after 70 units at speed 100, which is 0.7 s.
        EXPECT_NEAR(physics.tmin, 0.7, 1e-9); // centre 30 from the mine
        // Ten steps of 0.1 s cover 1 s, which passes the contact at 0.7 s.
        for (int i = 0; i < 10; ++i)
            physics.advance(0.1f);
        EXPECT_EQ(w.mines.size(), c.acts ? 0u : 1u);
        // A mask for the rival side leaves the mine in place, and the piece rebounds with its
        // velocity reversed.
        if (!c.acts) {
            EXPECT_FLOAT_EQ(d.life, c.life);
            EXPECT_NEAR(d.vel.y, -100.0, 1e-9);
            EXPECT_TRUE(d.hit);
        } else if (c.life > 30.0f) {
            EXPECT_FLOAT_EQ(d.life, c.life - 30.0f);
            EXPECT_NEAR(d.vel.y, 100.0, 1e-9); // rolls on over the spent mine
        } else {
            // Life 30 against damage 30 reaches zero: the piece goes to group 4 and stops dead.
            EXPECT_EQ(d.group, 4);
            EXPECT_EQ(d.vel, MyVector3<double>());
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Laying mines: whose half, the rule every layer follows, the button, the
// computer.

#include <string>
#include <utility>
#include <vector>

#include "sim/computermines.h"
#include "sim/halves.h"
#include "sim/minelaying.h"
#include "sim/spells/clallspell.h"
#include "sim/spells/clmines.h"

namespace {

// Shared level for the laying tests: cost 20, cooldown 5, radius 16, lifetime 20, damage 100 and
// at most 3 mines per side.
StInfoFast mineLevel() {
    StInfoFast l;
    l.cost_mana = 20;
    l.cooldown = 5.0f;
    l.radial = 16.0f;
    l.time_action = 20.0f;
    l.damage = 100.0f;
    l.max = 3;
    return l;
}

// In the 1000 x 600 box the split line is y = 300. Side 1 owns y <= 300 and side 2 owns y >= 300,
// so a spot on the line belongs to both. Sides other than 1 and 2, and a NaN coordinate, own
// nothing.
TEST(MineHalves, EachSideOwnsTheHalfItsPiecesStartOn) {
    // boxWorld: side 1 starts at y = 150, side 2 at y = 450, in a 1000 x 600 box.
    World w = simtest::boxWorld();
    Halves h;
    ASSERT_TRUE(h.measure(w));
    struct Case {
        int side;
        double x, y;
        bool own;
    } cases[] = {
        {1, 500, 100, true},  {1, 500, 400, false}, {2, 500, 400, true},
        {2, 500, 100, false}, {1, 500, 300, true},  {2, 500, 300, true}, // the middle line is everybody's
        {3, 500, 100, false}, {0, 500, 100, false}, {1, std::nan(""), 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.onHalf(c.side, c.x, c.y), c.own) << "side " << c.side << " at " << c.x << ", " << c.y;

    // Turned a quarter: the sides face each other across x.
    for (Piece& d : w.dibs)
        std::swap(d.mpos.x, d.mpos.y);
    for (Point& p : w.table.points)
        std::swap(p.x, p.y);
    ASSERT_TRUE(h.measure(w));
    EXPECT_EQ(h.axis, 0);
    EXPECT_TRUE(h.onHalf(1, 100, 500));
    EXPECT_FALSE(h.onHalf(1, 400, 500));

    // A world without points or pieces has no halves, and nothing is anyone's.
    EXPECT_FALSE(h.measure(simtest::makeWorld()));
    EXPECT_FALSE(h.onHalf(1, 500, 100));
}

// checkMine returns the first reason it finds to refuse a mine spot, or MineRefusal::none.
TEST(MineLaying, OwnHalfFreeOfPiecesAndAtMostTheLevelsMaximum) {
    const StInfoFast level = mineLevel();
    struct Case {
        const char* what;
        int side;
        double x, y;
        int ownMines, rivalMines;
        MineRefusal expected;
    } cases[] = {
        {"free spot on the own half", 1, 500, 250, 0, 0, MineRefusal::none},
        {"the rival's half", 1, 500, 350, 0, 0, MineRefusal::offHalf},
        {"side 2 on its own half", 2, 500, 350, 0, 0, MineRefusal::none},
        {"over the table's edge", 1, 8, 250, 0, 0, MineRefusal::offHalf},
        {"on a piece", 1, 250, 150, 0, 0, MineRefusal::onPiece},
        {"touching a piece", 1, 250, 185, 0, 0, MineRefusal::onPiece},
        {"just clear of a piece", 1, 250, 186.5, 0, 0, MineRefusal::none},
        {"the maximum down already", 1, 500, 250, 3, 0, MineRefusal::tooMany},
        {"one below the maximum", 1, 500, 250, 2, 0, MineRefusal::none},
        {"the rival's mines do not count", 1, 500, 250, 0, 3, MineRefusal::none},
        {"not a player", 0, 500, 250, 0, 0, MineRefusal::badSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = simtest::boxWorld();
        Halves h;
        ASSERT_TRUE(h.measure(w));
        // Existing mines are spaced 60 apart in x along y = 60 for the layer's side and y = 540
        // for the rival, well away from the spot under test.
        for (int i = 0; i < c.ownMines; ++i)
            w.mines.add(makeMine(c.side, level, team_rival, 100.0 + 60 * i, 60));
        for (int i = 0; i < c.rivalMines; ++i)
            w.mines.add(makeMine(3 - c.side, level, team_rival, 100.0 + 60 * i, 540));
        EXPECT_EQ(checkMine(w, h, c.side, level, c.x, c.y), c.expected);
    }
    // A refusal must come with a non-empty message for the player.
    EXPECT_STRNE(mineRefusalText(MineRefusal::offHalf), "");
}

// A mine acts on the kinds its layer named, as the layer sees them; a mine
// laid in training (side 0) is the training player's, side 1's.
TEST(MinesInPlay, AMineActsForTheSideThatLaidIt) {
    // layer is the side passed to makeMine, and piece is the index of the piece that runs into the
    // mine.
    struct Case {
        const char* what;
        int layer, piece;
        bool acts;
    } cases[] = {
        {"side 1's mine, a rival runs in", 1, 6, true},
        {"side 1's mine, its own piece bounces", 1, 1, false},
        {"side 2's mine, a rival runs in", 2, 1, true},
        {"side 2's mine, its own piece", 2, 6, false},
        {"a training mine, a rival of side 1", 0, 6, true},
        {"a training mine, side 1's own piece", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = simtest::makeWorld();
        Piece& d = w.dibs[static_cast<size_t>(c.piece)];
        // The mine sits 100 ahead in x. Contact comes at 36 units, after 0.64 s, which is well
        // within the 1.2 s simulated below. Damage 100 against life 100 kills the piece, so group
        // 4 marks a mine that fired.
        w.mines.add(makeMine(c.layer, mineLevel(), team_rival, d.mpos.x + 100.0, d.mpos.y));
        d.vel = MyVector3<double>(100.0, 0.0, 0.0);
        Physics physics(w);
        for (int i = 0; i < 12; ++i)
            physics.advance(0.1f);
        EXPECT_EQ(w.mines.size(), c.acts ? 0u : 1u);
        EXPECT_EQ(d.group == 4, c.acts);
    }
}

// Level 4 has radius 0 and is refused at load, so only level 1 remains, with a maximum of 2 mines.
const char* const minesMagic = R"(
spell Mines
  Key C
  Team team_rival ;
  begin 1 cost_mana 20 cooldown 5 radial 16 time_action 20 damage 100 max 2
  end
  begin 4 radial 0
  end
EndSpell
)";

// Uses boxWorld so that the spells can measure halves. The path does not exist, so spells come
// only from the string passed to load.
struct MinesButton : ::testing::Test {
    void SetUp() override {
        world = simtest::boxWorld();
        spells = std::make_unique<ClAllSpell>(world, "/nonexistent/Magic.txt");
        const std::string in(minesMagic);
        ASSERT_EQ(spells->load(in), ClAllSpell::LoadResult::Ok);
        ASSERT_EQ(spells->spells().size(), 1u);
        mines = static_cast<ClMines*>(spells->spells()[0].get());
        ASSERT_TRUE(mines->placesMines());
        spells->init();
        spells->update(0.0f);
    }
    World world;
    std::unique_ptr<ClAllSpell> spells;
    ClMines* mines = nullptr;
};

TEST_F(MinesButton, ArmedAClickOnTheOwnHalfLaysAMineAndCharges) {
    // A level with no radius is refused at load: the one level stays.
    ASSERT_EQ(mines->levels.size(), 1u);
    EXPECT_EQ(mines->levels[0].max, 2);
    EXPECT_FLOAT_EQ(mines->levels[0].damage, 100.0f);

    // The first argument is the index of the target piece, and -1 means none. Without arming, a
    // click lays nothing.
    spells->castAll(-1, 500, 250); // not armed: nothing
    EXPECT_TRUE(world.mines.empty());

    // The update after selectByKey is what leaves the spell armed without any piece selected.
    spells->selectByKey('C');
    spells->update(0.0f);
    EXPECT_TRUE(mines->armed) << "a mine needs no selected piece";
    spells->castAll(-1, 500, 400); // the rival's half
    EXPECT_TRUE(world.mines.empty());
    EXPECT_EQ(mines->refusal(), mineRefusalText(MineRefusal::offHalf));
    EXPECT_TRUE(mines->armed) << "a refused click leaves the button armed";

    // The mine lands exactly at the click, whatever piece index is passed.
    spells->castAll(7, 500.5, 250.25); // a piece under the mouse makes no difference
    ASSERT_EQ(world.mines.size(), 1u);
    const ClMine& m = world.mines[0];
    EXPECT_EQ(m.x, 500.5);
    EXPECT_EQ(m.y, 250.25);
    EXPECT_EQ(m.side, 1);
    EXPECT_EQ(m.kindMask, team_rival);
    EXPECT_FLOAT_EQ(m.radius, 16.0f);
    EXPECT_FLOAT_EQ(m.lifetime, 20.0f);
    // The starting mana of 100 less the cost of 20.
    EXPECT_EQ(spells->player().mana, 80);
    EXPECT_FALSE(mines->armed);
    EXPECT_FLOAT_EQ(mines->cooldownLeft, 5.0f);
    EXPECT_TRUE(spells->changed()) << "the physics must see the new mine";

    // Cooling down: armed again, a click lays nothing.
    mines->armed = true;
    spells->castAll(-1, 600, 250);
    EXPECT_EQ(world.mines.size(), 1u);
}

TEST_F(MinesButton, NoMineWithoutMana) {
    spells->selectByKey('C');
    // One less than the level's cost of 20.
    spells->player().mana = 19;
    spells->castAll(-1, 500, 250);
    EXPECT_TRUE(world.mines.empty());
    spells->player().mana = 100;
}

TEST_F(MinesButton, OnlineTheClickGoesToTheServerAndLaysNothingHere) {
    // Spells online without mines: no button, no mine.
    spells->setCastSink([](int, int, int) {});
    spells->update(0.0f);
    spells->selectByKey('C');
    spells->castAll(-1, 500, 250);
    EXPECT_TRUE(world.mines.empty());

    std::vector<std::pair<double, double>> sent;
    spells->setMineSink([&sent](double x, double y) { sent.emplace_back(x, y); });
    spells->selectByKey('C');
    // The half is checked locally: a refused spot is never sent, and the button stays armed.
    spells->castAll(-1, 500, 400); // the rival's half: checked here before it goes
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(mines->armed);
    spells->castAll(-1, 500, 250);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(500.0, 250.0));
    EXPECT_TRUE(world.mines.empty()) << "the match lays it once the server stamped it";
    EXPECT_EQ(spells->player().mana, 100) << "the match's budget pays";
    EXPECT_FALSE(mines->armed);
}

// update(dt, world, halves, mines spell, side) returns true only on a pass where it lays a mine.
TEST(ComputerMinesTest, LaysOneBetweenTheThreatAndItsGoalWithinItsBudget) {
    World w = simtest::boxWorld();
    ClAllSpell spells(w, "/nonexistent/Magic.txt");
    const std::string in(minesMagic);
    ASSERT_EQ(spells.load(in), ClAllSpell::LoadResult::Ok);
    ASSERT_NE(spells.mines(), nullptr);

    ComputerMines computer;
    // No rival piece on the computer's half (y > 300): nothing, however long.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(computer.update(0.5f, w, spells.halves(), spells.mines(), 2));
    EXPECT_TRUE(w.mines.empty());

    // Side 1's piece 1 comes up to (250, 400).
    w.dibs[1].mpos = MyVector3<double>(250, 400, 0);
    bool laid = false;
    for (int i = 0; i < 10 && !laid; ++i)
        laid = computer.update(0.5f, w, spells.halves(), spells.mines(), 2);
    ASSERT_TRUE(laid);
    ASSERT_EQ(w.mines.size(), 1u);
    const ClMine& m = w.mines[0];
    EXPECT_EQ(m.side, 2);
    EXPECT_GT(m.y, 400.0) << "between the piece and the goal at y = 600";
    EXPECT_LT(m.y, 600.0);
    // One mine costs the level's 20 mana from the computer's own purse, not the player's.
    EXPECT_FLOAT_EQ(computer.mana(), ComputerMines::kStartMana - 20.0f);

    // The cooldown, then the maximum of 2, then no more.
    for (int i = 0; i < 100; ++i)
        computer.update(0.5f, w, spells.halves(), spells.mines(), 2);
    EXPECT_EQ(w.mines.size(), 2u);
    EXPECT_EQ(minesOf(w.mines, 2), 2);

    // Out of mana: none even with room for more.
    w.mines.clear();
    // A fresh ComputerMines with the board cleared lays two mines again and pays 40 for them.
    ComputerMines poor;
    for (int i = 0; i < 200; ++i)
        poor.update(0.5f, w, spells.halves(), spells.mines(), 2);
    EXPECT_EQ(w.mines.size(), 2u);
    EXPECT_FLOAT_EQ(poor.mana(), ComputerMines::kStartMana - 40.0f);
}

} // namespace
