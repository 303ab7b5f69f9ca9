/*
 * Checks the tuning file reader, the piece logic of `ClIntellect` and the mines. The fixture
 * builds the standard world and runs one update of `ClIntellect`, then zeroes every piece's
 * velocity and `moved` flag. After that, each test moves pieces or the ball by hand and checks the
 * velocities the next updates give. Roles, home positions, decision waits and speeds are read back
 * from those velocities. The mine tests cover lifetime expiry, how copies share the list, and
 * damage by kind mask.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/intellect.h"
#include "sim/match.h"
#include "sim/mines.h"
#include "sim/spells/special.h"
#include "simfixture.h"

namespace {

// Each case names its field through a pointer to member, so one loop can check different fields. A
// vector is set only when both numbers are present and finite, and a later line overrides an
// earlier one. Otherwise the defaults stay, (300, 100) for size_min_goal and (500, 300) for
// size_max_goal.
TEST(IntellectTuning, LinesSetValuesOnlyWhenComplete) {
    struct Case {
        const char* text;
        MyVector3<float> IntellectTuning::*field;
        float x, y;
    } cases[] = {
        {"size_min_goal =250 80\n", &IntellectTuning::size_min_goal, 250, 80},
        {"size_min_goal =250\n", &IntellectTuning::size_min_goal, 300, 100}, // one number: ignored
        {"size_lose_goal =1 2\nsize_lose_goal =3 4", &IntellectTuning::size_lose_goal, 3, 4},
        {"size_max_goal =nan 5\n", &IntellectTuning::size_max_goal, 500, 300}, // not finite: ignored
        {"center_add_goal =-10 20\r\n", &IntellectTuning::center_add_goal, -10, 20},
        {"; comment size_max_goal =1 1\n", &IntellectTuning::size_max_goal, 500, 300},
        {"size_max_goal=7 7\n", &IntellectTuning::size_max_goal, 7, 7}, // the blank in the key is optional
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IntellectTuning t;
        const std::string in(c.text);
        readIntellectTuning(in, t);
        EXPECT_FLOAT_EQ((t.*c.field).x, c.x);
        EXPECT_FLOAT_EQ((t.*c.field).y, c.y);
    }
    IntellectTuning t;
    // A 3000-character line must not stop the reader from taking the lines before and after it.
    const std::string in("radial_defender =150\n" + std::string(3000, 'x') + "\nsize_lose_goal =9 9\n");
    readIntellectTuning(in, t);
    EXPECT_FLOAT_EQ(t.radial_defender, 150.0f);
    EXPECT_FLOAT_EQ(t.size_lose_goal.x, 9.0f);
    IntellectTuning untouched;
    // A missing file returns false and leaves the struct at its defaults.
    EXPECT_FALSE(loadIntellectTuning("/nonexistent/default.intellect", untouched));
    EXPECT_FLOAT_EQ(untouched.size_max_goal.x, 500.0f);
}

// Matches side by side each keep the tuning they were set up with; one set
// up without a file has the defaults whatever ran before.
TEST(IntellectTuning, EachMatchKeepsItsOwn) {
    // Three setups, two of them from files and one left at defaults. Each match's intellect must
    // report the radial_defender of its own setup.
    const std::string dir = ::testing::TempDir();
    const std::string near = dir + "/near.intellect", far = dir + "/far.intellect";
    std::ofstream(near) << "radial_defender =150\n";
    std::ofstream(far) << "radial_defender =300\n";
    MatchSetup a, b, c;
    ASSERT_TRUE(loadIntellectTuning(near, a.intellect));
    ASSERT_TRUE(loadIntellectTuning(far, b.intellect));
    EXPECT_FALSE(loadIntellectTuning(dir + "/missing.intellect", c.intellect));
    World w1 = simtest::makeWorld(), w2 = simtest::makeWorld(), w3 = simtest::makeWorld();
    Match m1(w1, a), m2(w2, b), m3(w3, c);
    ASSERT_TRUE(m1.intellect() && m2.intellect() && m3.intellect());
    EXPECT_FLOAT_EQ(m1.intellect()->tuning().radial_defender, 150.0f);
    EXPECT_FLOAT_EQ(m2.intellect()->tuning().radial_defender, 300.0f);
    EXPECT_FLOAT_EQ(m3.intellect()->tuning().radial_defender, IntellectTuning().radial_defender);
}

struct IntellectTest : ::testing::Test {
    void SetUp() override {
        world = simtest::makeWorld();
        ai = std::make_unique<ClIntellect>(world);
        // The first pass only finds the ball and the goalkeepers.
        ai->update(0.01f);
        // Zeroing velocity and `moved` after the first pass means each test sees only what its own
        // updates change.
        for (auto& d : world.dibs) {
            d.vel = MyVector3<double>();
            d.moved = false;
        }
    }
    World world;
    std::unique_ptr<ClIntellect> ai;
};

// The roles expected by index are 0 goalkeeper, 6 attacker, 8 defender, 4 captain and 10 passive.
// Defender 2 is tied to goalkeeper 0, defender 7 is tied to goalkeeper 5 and ball 10, and
// goalkeeper 5 faces the other way (sideSign -1).
TEST_F(IntellectTest, RolesFollowThePieceIndex) {
    EXPECT_NE(dynamic_cast<GoalKeeper*>(ai->infos()[0].role.get()), nullptr);
    EXPECT_NE(dynamic_cast<Attacker*>(ai->infos()[6].role.get()), nullptr);
    EXPECT_NE(dynamic_cast<Defender*>(ai->infos()[8].role.get()), nullptr);
    EXPECT_NE(dynamic_cast<Captain*>(ai->infos()[4].role.get()), nullptr);
    EXPECT_NE(dynamic_cast<Passive*>(ai->infos()[10].role.get()), nullptr);
    EXPECT_EQ(static_cast<Defender*>(ai->infos()[2].role.get())->keeper, &world.dibs[0]);
    EXPECT_EQ(static_cast<Defender*>(ai->infos()[7].role.get())->keeper, &world.dibs[5]);
    EXPECT_EQ(static_cast<Defender*>(ai->infos()[7].role.get())->ball, &world.dibs[10]);
    EXPECT_EQ(static_cast<GoalKeeper*>(ai->infos()[5].role.get())->sideSign, -1);
}

// The defender starts 100 below... rather, 100 above its home in y, so it walks straight back at
// speed 100 in -y. After 0.2 s it has not decided again. At 0.4 s it is within its radius of home
// and stops.
TEST_F(IntellectTest, DefenderWalksHomeAndStopsThere) {
    Piece& d = world.dibs[2]; // home (400, 150); ball far at (500, 300)
    d.mpos = MyVector3<double>(400.0, 250.0, 0.0);
    ai->update(0.01f);
    EXPECT_TRUE(ai->changed());
    EXPECT_NEAR(d.vel.x, 0.0, 1e-12);
    EXPECT_NEAR(d.vel.y, -100.0, 1e-9); // 0.2 of the decision speed, home-bound
    // Waits 0.3 s before the next decision.
    d.mpos = MyVector3<double>(400.0, 155.0, 0.0); // within its radius of home
    ai->update(0.2f);
    EXPECT_NEAR(d.vel.y, -100.0, 1e-9);
    ai->update(0.2f);
    EXPECT_EQ(d.vel, MyVector3<double>(0.0, 0.0, 0.0));
    // At home and at rest: no decision.
    ai->update(0.4f);
    ai->update(0.4f);
    EXPECT_EQ(d.vel, MyVector3<double>(0.0, 0.0, 0.0));
}

// The timer is reset so that each case decides on its first update. The lead is computed in float,
// 5·(0.01 + 0.001) ≈ 0.055 s. At -100 per second that aims about 5.5 left of the ball, at x ≈
// 394.5.
TEST_F(IntellectTest, DefenderRunsAtABallClosingOnItsGoalkeeper) {
    Piece& d = world.dibs[2]; // home (400, 150); own goalkeeper at (100, 150)
    Piece& ball = world.dibs[10];
    struct Case {
        const char* what;
        MyVector3<double> ballVel;
        bool runs;
    } cases[] = {
        {"towards the goalkeeper", {-100.0, 0.0, 0.0}, true},
        {"away from the goalkeeper", {100.0, 0.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static_cast<Defender*>(ai->infos()[2].role.get())->timer = 0.0f;
        d.mpos = MyVector3<double>(400.0, 150.0, 0.0);
        d.vel = MyVector3<double>();
        ball.mpos = MyVector3<double>(400.0, 220.0, 0.0); // 70 from home
        ball.vel = c.ballVel;
        ai->update(0.01f);
        if (c.runs) {
            EXPECT_NEAR(d.vel.length(), 500.0, 1e-9);
            // At where the ball will be in 5 * 1.1 * dt.
            const double lead = 5.0f * (0.01f + 0.1f * 0.01f);
            const MyVector3<double> aim(400.0 + lead * -100.0, 220.0, 0.0);
            const MyVector3<double> dir = (aim - d.mpos).normalized();
            EXPECT_NEAR(d.vel.x / 500.0, dir.x, 1e-12);
            EXPECT_NEAR(d.vel.y / 500.0, dir.y, 1e-12);
        } else {
            EXPECT_EQ(d.vel, MyVector3<double>());
        }
    }
}

// The first update clears `hit` and starts the wait: 1.0 s for defender 2 and 0.3 s for goalkeeper
// 0. 0.05 s before the end the piece is still at rest. Once the wait is over it heads home at
// speed 100.
TEST_F(IntellectTest, StruckPiecesWaitBeforeDeciding) {
    struct Case {
        int index;
        float wait;
    } cases[] = {{2, 1.0f}, {0, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Piece& d = world.dibs[c.index];
        world.dibs[10].mpos = MyVector3<double>(900.0, 550.0, 0.0); // far from every post and box
        d.mpos = d.mpos + MyVector3<double>(0.0, 60.0, 0.0);        // away from home
        d.vel = MyVector3<double>();
        d.hit = true;
        ai->update(0.01f);
        EXPECT_FALSE(d.hit);
        EXPECT_EQ(d.vel, MyVector3<double>());
        ai->update(c.wait - 0.05f);
        EXPECT_EQ(d.vel, MyVector3<double>());
        ai->update(0.06f);
        EXPECT_NEAR(d.vel.length(), 100.0, 1e-9);
    }
}

// Running at the ball at 500 in +x, the goalkeeper drops its mass to 0.1 and sets `light`. The
// next decision comes after the 0.3 s wait, here at 0.31 s, and sets the mass back to 1.0.
TEST_F(IntellectTest, GoalkeeperRunsAtABallInItsInnerBoxAndGoesLight) {
    Piece& k = world.dibs[0]; // home (100, 150)
    Piece& ball = world.dibs[10];
    ball.mpos = MyVector3<double>(150.0, 150.0, 0.0); // inside the inner box
    ball.vel = MyVector3<double>(-10.0, 0.0, 0.0);
    ai->update(0.01f);
    EXPECT_TRUE(ai->changed());
    EXPECT_NEAR(k.vel.length(), 500.0, 1e-9);
    EXPECT_GT(k.vel.x, 0.0);
    // The two distances from the origin are within the radii: a save, light.
    EXPECT_DOUBLE_EQ(k.m, 0.1);
    auto* keeper = static_cast<GoalKeeper*>(ai->infos()[0].role.get());
    EXPECT_TRUE(keeper->light);
    // Its next decision restores the mass first.
    ball.mpos = MyVector3<double>(900.0, 550.0, 0.0); // outside every box
    k.mpos = MyVector3<double>(100.0, 150.0, 0.0);
    ai->update(0.31f);
    EXPECT_DOUBLE_EQ(k.m, 1.0);
    EXPECT_FALSE(keeper->light);
}

// In the outer box the speed scales by 1 - u/|(500, 300)|. That gives 1 - 400/583.1 ≈ 0.314, so
// vel.x ≈ 157.
TEST_F(IntellectTest, GoalkeeperOuterBoxAndReturnHome) {
    Piece& k = world.dibs[5]; // home (100, 450), side 2
    Piece& ball = world.dibs[10];
    ball.mpos = MyVector3<double>(100.0 + 400.0, 450.0, 0.0); // outer box only
    ball.vel = MyVector3<double>();
    ai->update(0.01f);
    const double u = 400.0; // the ball's offset from the boxes' centre
    const double scale = 1.0 - u / MyVector3<float>(500.0f, 300.0f, 0.0f).length();
    EXPECT_NEAR(k.vel.x, 500.0 * scale, 1e-6);
    EXPECT_NEAR(k.vel.y, 0.0, 1e-9);

    // Ball far away: back home at a fifth of the speed; nothing to do at home.
    ball.mpos = MyVector3<double>(900.0, 50.0, 0.0);
    k.mpos = MyVector3<double>(100.0, 350.0, 0.0);
    ai->update(0.31f);
    // Going home from y = 350 to y = 450 uses a fifth of 500, so the speed is 100 in +y.
    EXPECT_NEAR(k.vel.y, 100.0, 1e-9);
    k.mpos = MyVector3<double>(100.0, 450.0, 0.0);
    k.vel = MyVector3<double>(0.5, 0.0, 0.0);
    ai->update(0.31f);
    // A goalkeeper at home with the ball far away keeps whatever velocity it has.
    EXPECT_EQ(k.vel, MyVector3<double>(0.5, 0.0, 0.0));
}

// Selection lets the piece think on the frame it becomes selected and then freezes it. After
// release it is ignored for 5 s. At 4.9 + 0.2 = 5.1 s it thinks again, but the 0.3 s wait set by
// that decision ends only after the next 0.2.
TEST_F(IntellectTest, SelectedAndDeadPiecesAreLeftAlone) {
    Piece& d = world.dibs[3]; // defender, home (550, 150)
    d.mpos = MyVector3<double>(550.0, 250.0, 0.0);
    d.selected = true;
    ai->update(0.01f); // thinks once on the frame it becomes selected
    EXPECT_NEAR(d.vel.y, -100.0, 1e-9);
    d.vel = MyVector3<double>();
    for (int i = 0; i < 10; ++i)
        ai->update(1.0f);
    EXPECT_EQ(d.vel, MyVector3<double>());
    d.selected = false;
    ai->update(4.9f);
    EXPECT_EQ(d.vel, MyVector3<double>()); // released: left alone for 5 s
    ai->update(0.2f);                      // thinks again, but its 0.3 s wait is not over
    EXPECT_EQ(d.vel, MyVector3<double>());
    ai->update(0.2f);
    EXPECT_NEAR(d.vel.y, -100.0, 1e-9);

    // Group 4 is treated as dead, and such a piece is never given a velocity.
    Piece& dead = world.dibs[8];
    dead.mpos = MyVector3<double>(550.0, 300.0, 0.0);
    dead.group = 4;
    dead.vel = MyVector3<double>();
    for (int i = 0; i < 5; ++i)
        ai->update(0.5f);
    EXPECT_EQ(dead.vel, MyVector3<double>());
}

// update subtracts dt from each lifetime. A mine at exactly 0 is removed and sets `changed`, while
// the 2.0 mine keeps 1.5.
TEST(Mines, ExpireAtZeroAndRaiseTheFlag) {
    ClAllMines mines;
    ClMine m;
    m.lifetime = 0.5f;
    mines.add(m);
    m.lifetime = 2.0f;
    mines.add(m);
    mines.update(0.25f);
    EXPECT_EQ(mines.size(), 2u);
    EXPECT_FALSE(mines.changed);
    mines.update(0.25f); // exactly 0: removed
    EXPECT_EQ(mines.size(), 1u);
    EXPECT_TRUE(mines.changed);
    EXPECT_FLOAT_EQ(mines[0].lifetime, 1.5f);
}

// A copy-constructed `ClAllMines` shares its list with the source, so adding to `a` shows up in
// `shared` and clearing `a` empties it. Assignment instead gives a separate list.
TEST(Mines, CopiesShareTheListAndAssignmentCopiesIt) {
    ClAllMines a;
    ClAllMines shared(a);
    ClMine m;
    m.lifetime = 1.0f;
    a.add(m);
    EXPECT_EQ(shared.size(), 1u);
    ClAllMines other;
    other = a;
    EXPECT_FALSE(other.sharesListWith(a));
    a.clear();
    EXPECT_EQ(other.size(), 1u);
    EXPECT_TRUE(shared.empty());
}

// Each case works on a copy of the piece, so the world is not changed. A piece in group 3 is hit
// whatever the mask. If the damage brings life to exactly 0, the piece dies: group becomes 4,
// prevGroup keeps 2 and the velocity is zeroed.
TEST(Mines, EffectByKindDamageAndDeath) {
    World w = simtest::makeWorld();
    struct Case {
        const char* what;
        int index;
        int group;
        int32_t mask;
        float life;
        bool acts;
        bool dies;
    } cases[] = {
        {"my piece, mask of mine", 1, 1, team_my, 100.0f, true, false},
        {"rival piece, mask of mine only", 6, 2, team_my, 100.0f, false, false},
        {"piece of no side is always hit", 6, 3, team_my, 100.0f, true, false},
        {"life exactly the damage dies", 6, 2, team_rival, 30.0f, true, true},
        {"dead rival needs the dead bit", 6, 4, team_rival, 30.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Piece d = w.dibs[c.index];
        d.group = c.group;
        d.prevGroup = 2;
        d.life = c.life;
        d.vel = MyVector3<double>(10.0, 0.0, 0.0);
        ClMine mine;
        mine.kindMask = c.mask;
        mine.damage = 30.0f;
        EXPECT_EQ(mine.affect(d), c.acts);
        EXPECT_FLOAT_EQ(d.life, c.acts ? (c.dies ? 0.0f : c.life - 30.0f) : c.life);
        if (c.dies) {
            EXPECT_EQ(d.group, 4);
            EXPECT_EQ(d.prevGroup, 2u);
            EXPECT_EQ(d.vel, MyVector3<double>());
        } else {
            EXPECT_EQ(d.group, c.group);
        }
    }
}

} // namespace
