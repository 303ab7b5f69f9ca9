/*
 * Tests for the event-driven Physics engine, built over worlds made by the fx fixtures. A Physics
 * object reads its World at construction and fills a per-piece prediction table (colls(): event
 * type, partner index J, time t) plus the single earliest event (earliest, type, partner, tmin).
 * Each advance moves time forward and resolves events in order, reporting each one to an optional
 * listener, here a Recorder. Any change a caller makes to a piece after construction must be
 * followed by markChanged and updateCollisions, or by computeAllCollisions, before the table is
 * valid again. The tests cover predictions, responses, incremental updates against full
 * recomputation, long elastic runs, degenerate input, allocation failure and the shipped field.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "fixtures.h"
#include "sim/physics.h"
#include "sim/spells/special.h"

using fx::addDib;
using fx::v3;

namespace {

// Collects every event the engine reports; the void* handed to setEventListener is the Recorder
// itself, cast back in record.
struct Recorder {
    std::vector<PhysicsEvent> events;
    static void record(void* user, const PhysicsEvent& e) {
        static_cast<Recorder*>(user)->events.push_back(e);
    }
};

// Compares all three components, z included, so a response that leaks into z fails here.
void expectVecNear(const MyVector3<double>& a, const MyVector3<double>& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---------------------------------------------------------------------------
// predictions

struct PairCase {
    // Shown on failure in place of the raw struct bytes, through PrintTo below.
    const char* name;
    // Piece a: position, velocity and centre-of-mass offset cdist; both pieces have radius 10 and
    // mass 1.
    double ax, ay, avx, avy, acd;
    double bx, by, bvx, bvy, bcd;
    // Whether a contact is predicted, and its time tau when it is.
    bool event;
    double tau;
};

// gtest calls this to print a parameter; it prints only the case name.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class PiecePrediction : public ::testing::TestWithParam<PairCase> {};

// Contact is when the centres come within (r + cdist) of each piece, summed. For glancing, b sits
// 12 off a's line and the gap closes at 10: contact at dx = sqrt(20^2 - 12^2) = 16, so tau = (100
// - 16) / 10 = 8.4.
TEST_P(PiecePrediction, MatchesTheContactOfTheEnclosingCircles) {
    const PairCase& c = GetParam();
    World w;
    addDib(w, 1, 10, 1, v3(c.ax, c.ay), v3(c.avx, c.avy), c.acd);
    addDib(w, 2, 10, 1, v3(c.bx, c.by), v3(c.bvx, c.bvy), c.bcd);
    Physics p(w);
    double tau = -1;
    // timeToPiece returns whether a contact exists and writes the time through tau.
    EXPECT_EQ(p.timeToPiece(0, 1, tau), c.event);
    if (c.event) {
        EXPECT_NEAR(tau, c.tau, 1e-12);
    }
    double back = -1;
    // Swapping the pair must give the same answer and the same time.
    EXPECT_EQ(p.timeToPiece(1, 0, back), c.event); // symmetric
    if (c.event) {
        EXPECT_NEAR(back, c.tau, 1e-12);
    }
}

// headOn: (100 - 20) / 20 = 4; oneAtRest: 80 / 10 = 8; offset centres: contact distance 10+2+10+3
// = 25, so (100 - 25) / 20 = 3.75. Overlapping pairs collide at 0 only when closing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PiecePrediction,
    ::testing::Values(PairCase{"headOn", 0, 0, 10, 0, 0, 100, 0, -10, 0, 0, true, 4.0},
                      PairCase{"oneAtRest", 0, 0, 10, 0, 0, 100, 0, 0, 0, 0, true, 8.0},
                      PairCase{"offsetCentresOfMassWidenTheContact", 0, 0, 10, 0, 2, 100, 0, -10, 0, 3, true,
                               3.75},
                      PairCase{"movingApart", 0, 0, -10, 0, 0, 100, 0, 10, 0, 0, false, 0},
                      PairCase{"sameVelocity", 0, 0, 10, 0, 0, 100, 0, 10, 0, 0, false, 0},
                      PairCase{"sideBySide", 0, 0, 0, 10, 0, 30, 0, 0, 10, 0, false, 0},
                      PairCase{"passesWide", 0, 0, 10, 0, 0, 100, 50, 0, 0, 0, false, 0},
                      PairCase{"overlapAndApproach", 0, 0, 1, 0, 0, 15, 0, 0, 0, 0, true, 0.0},
                      PairCase{"overlapAndLeave", 0, 0, -1, 0, 0, 15, 0, 0, 0, 0, false, 0},
                      PairCase{"glancing", 0, 0, 10, 0, 0, 100, 12, 0, 0, 0, true, 8.4}),
    [](const ::testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// A column sits at (100, 0). The team piece meets it at centre distance r + 5 = 15, so tau = (100
// - 15) / 10 = 8.5; the ball on y = 50 passes 50 away.
TEST(Prediction, ColumnsMinesAndThePassThroughRule) {
    World w;
    Point col;
    col.x = 100;
    w.table.points.push_back(col);
    addDib(w, 1, 10, 1, v3(0, 0), v3(10, 0));  // team piece
    addDib(w, 0, 10, 1, v3(0, 50), v3(10, 0)); // ball
    Physics p(w);
    double tau = -1;
    ASSERT_TRUE(p.timeToPoint(0, w.table.points[0], tau));
    EXPECT_DOUBLE_EQ(tau, 8.5);                             // contact at distance r + 5
    EXPECT_FALSE(p.timeToPoint(1, w.table.points[0], tau)); // misses by 50

    ClMine mine;
    mine.x = 100;
    mine.y = 0;
    mine.radius = 5;
    ASSERT_TRUE(p.timeToMine(mine, 0, tau));
    EXPECT_DOUBLE_EQ(tau, 8.5);
    mine.y = 50;
    // The ball on y = 50 would reach this mine, yet gets no contact, since mines never predict
    // against the ball.
    EXPECT_FALSE(p.timeToMine(mine, 1, tau)); // never for the ball

    // The table built at construction holds piece 0's column contact, with J as the index of the
    // point.
    EXPECT_EQ(p.colls().type[0], event_point);
    EXPECT_EQ(p.colls().J[0], 0);

    // A column of flag 1 lets the ball through but not the team piece.
    World w2;
    w2.table.points.push_back(col);
    w2.table.points[0].flag = kWallPassBall;
    addDib(w2, 0, 10, 1, v3(0, 0), v3(10, 0));
    addDib(w2, 1, 10, 1, v3(0, 300), v3(0, 0));
    // Every change below happens before p2 is constructed, so its table sees the final setup.
    w2.table.points.push_back(w2.table.points[0]);
    w2.table.points[1].y = 300;
    w2.dibs[1].vel = v3(10, 0);
    Physics p2(w2);
    // The ball crosses the kWallPassBall column with no event, while piece 1 stops at the second,
    // unflagged copy at y = 300.
    EXPECT_EQ(p2.colls().type[0], event_none);
    EXPECT_EQ(p2.colls().type[1], event_point);
    EXPECT_EQ(p2.colls().J[1], 1);
}

// Wall 0 runs along y = 0, wall 1 along x = 1000 and wall 2 along y = 600. The band is r + 5 = 15
// from the line: (300 - 15) / 100 = 2.85.
TEST(Prediction, WallsSegmentEndsAndSliding) {
    World w;
    fx::makeBox(w, 1000, 600);
    addDib(w, 1, 10, 1, v3(500, 300), v3(0, -100)); // straight down
    addDib(w, 1, 10, 1, v3(500, 300), v3(100, 0));  // slides along top and bottom
    // y = 12 already lies within the 15 band, so a downward move gives contact at 0.
    addDib(w, 1, 10, 1, v3(100, 12), v3(0, -1));    // inside the band already
    Physics p(w);
    double tau = -1;
    ASSERT_TRUE(p.timeToWall(0, w.table.walls[0], tau));
    EXPECT_NEAR(tau, 2.85, 1e-12);
    EXPECT_FALSE(p.timeToWall(0, w.table.walls[2], tau)); // moving away
    EXPECT_FALSE(p.timeToWall(1, w.table.walls[0], tau)); // parallel
    EXPECT_FALSE(p.timeToWall(1, w.table.walls[2], tau));
    ASSERT_TRUE(p.timeToWall(2, w.table.walls[0], tau));
    EXPECT_EQ(tau, 0.0);
    EXPECT_EQ(p.colls().type[0], event_wall);
    EXPECT_EQ(p.colls().J[0], 0);
    // Piece 1 meets the right wall (index 1) at x = 985.
    EXPECT_EQ(p.colls().type[1], event_wall);
    EXPECT_EQ(p.colls().J[1], 1);
    EXPECT_NEAR(p.colls().t[1], 4.85, 1e-12);
}

// The piece comes down at x = 105, past the wall's end at x = 100, so the wall reports nothing and
// the end column takes the contact: 25 + (50 - 10t)^2 = 15^2 gives t = (50 - sqrt(200)) / 10.
TEST(Prediction, ContactBeyondAWallEndIsLeftToTheColumn) {
    World w;
    Point a, b;
    b.x = 100;
    w.table.points = {a, b};
    Wall wall;
    wall.A = 0;
    wall.B = 1;
    computeWall(wall, w.table.points[0], w.table.points[1]);
    w.table.walls.push_back(wall);
    addDib(w, 1, 10, 1, v3(105, 50), v3(0, -10));
    Physics p(w);
    double tau;
    EXPECT_FALSE(p.timeToWall(0, w.table.walls[0], tau));
    // type and partner here are the earliest event found when p was constructed, not the result of
    // the call above.
    EXPECT_EQ(p.type, event_point);
    EXPECT_EQ(p.partner, 1);
    EXPECT_NEAR(p.tmin, (500.0 - std::sqrt(20000.0)) / 100.0, 1e-12);
}

// Both ends at (50, 50) give a wall of length 0; the two columns there still catch the piece.
TEST(Prediction, ZeroLengthWallNeverCollides) {
    World w;
    Point a;
    a.x = 50;
    a.y = 50;
    w.table.points = {a, a};
    Wall wall;
    wall.A = 0;
    wall.B = 1;
    computeWall(wall, w.table.points[0], w.table.points[1]);
    w.table.walls.push_back(wall);
    addDib(w, 1, 10, 1, v3(0, 50), v3(10, 0));
    Physics p(w);
    double tau;
    EXPECT_FALSE(p.timeToWall(0, w.table.walls[0], tau));
    EXPECT_EQ(p.type, event_point); // the columns still stand
}

// ---------------------------------------------------------------------------
// responses

TEST(Response, HeadOnEqualPiecesExchangeVelocities) {
    // Group 4 stands for a piece that is dead. Gap 200, contact distance 40, closing 200: contact
    // at 0.8, then piece 0 goes back 0.2 * 100 to x = 160.
    for (int deadGroup : {1, 4}) { // a dead piece still collides
        World w;
        fx::makeBox(w, 1000, 600);
        addDib(w, deadGroup, 20, 2, v3(100, 300), v3(100, 0));
        addDib(w, 2, 20, 2, v3(300, 300), v3(-100, 0));
        Physics p(w);
        Recorder rec;
        p.setEventListener(&Recorder::record, &rec);
        p.advance(1.0f);
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].type, event_piece);
        EXPECT_EQ(rec.events[0].piece, 0);
        EXPECT_EQ(rec.events[0].partner, 1);
        EXPECT_NEAR(rec.events[0].elapsed, 0.8, 1e-12);
        expectVecNear(w.dibs[0].vel, v3(-100, 0), 1e-9);
        expectVecNear(w.dibs[1].vel, v3(100, 0), 1e-9);
        expectVecNear(w.dibs[0].mpos, v3(160, 300), 1e-5);
        EXPECT_TRUE(w.dibs[0].hit);
        EXPECT_TRUE(w.dibs[1].hit);
        // No offset centre of mass and no spin, so a central impact gives no spin.
        EXPECT_EQ(w.dibs[0].w.z, 0);
    }
}

// Masses 1 and 3 close at 60 and touch after (100 - 40) / 60 = 1 s. Momentum must stay at 1*50 +
// 3*(-10) = 20 and the separation speed must equal e * 60.
TEST(Response, ConservesMomentumAndAppliesRestitution) {
    for (double e : {1.0, 0.5, 0.0}) {
        World w;
        addDib(w, 1, 20, 1, v3(0, 0), v3(50, 0));
        addDib(w, 2, 20, 3, v3(100, 0), v3(-10, 0));
        Physics p(w, e);
        double before = 50 - (-10);
        p.advance(2.0f);
        double pAfter = w.dibs[0].m * w.dibs[0].vel.x + w.dibs[1].m * w.dibs[1].vel.x;
        EXPECT_NEAR(pAfter, 1 * 50 + 3 * -10, 1e-9) << "e=" << e;
        EXPECT_NEAR(w.dibs[1].vel.x - w.dibs[0].vel.x, e * before, 1e-9) << "e=" << e;
    }
}

// Bottom contact at 2.85, then up at 100 for 0.15 s: y = 15 + 15 = 30. Only the normal component
// flips; vx = 30 is kept.
TEST(Response, WallAndColumnReflectTheNormalComponent) {
    World w;
    fx::makeBox(w, 1000, 600);
    addDib(w, 1, 10, 1, v3(500, 300), v3(30, -100));
    Physics p(w);
    p.advance(3.0f);
    expectVecNear(w.dibs[0].vel, v3(30, 100), 1e-9);
    // moved is expected to be clear once advance returns.
    EXPECT_FALSE(w.dibs[0].moved);
    EXPECT_NEAR(w.dibs[0].mpos.y, 15 + 100 * (3.0 - 2.85), 1e-4);

    World c;
    Point col;
    c.table.points.push_back(col);
    addDib(c, 1, 10, 1, v3(100, 0), v3(-50, 0));
    // Column at the origin with e = 0.5: contact at (100 - 15) / 50 = 1.7 and the piece leaves at
    // 0.5 * 50 = 25.
    Physics pc(c, 0.5);
    Recorder rec;
    pc.setEventListener(&Recorder::record, &rec);
    pc.advance(2.0f);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].type, event_point);
    EXPECT_NEAR(rec.events[0].elapsed, 1.7, 1e-12);
    expectVecNear(c.dibs[0].vel, v3(25, 0), 1e-9);
}

// All four walls let the ball through, so the ball runs 5 s at -100 from 300 down to -200, and its
// velocity is exactly unchanged.
TEST(Response, BallPassesThroughFlaggedWallsOthersBounce) {
    World w;
    fx::makeBox(w, 1000, 600, kWallPassBall);
    addDib(w, 0, 10, 1, v3(500, 300), v3(0, -100));
    addDib(w, 1, 10, 1, v3(700, 300), v3(0, -100));
    Physics p(w);
    p.advance(5.0f);
    EXPECT_NEAR(w.dibs[0].mpos.y, -200, 1e-4);
    EXPECT_EQ(w.dibs[0].vel, v3(0, -100));
    EXPECT_NEAR(w.dibs[1].vel.y, 100, 1e-9);
    EXPECT_GT(w.dibs[1].mpos.y, 0);
}

// Two identical head-on pairs both touch at 0.8. They are reported in index order in the same
// pass, the second with no time left (tmin 0) and the same elapsed time.
TEST(Response, SimultaneousEventsResolveInOnePass) {
    World w;
    fx::makeBox(w, 1000, 600);
    addDib(w, 1, 20, 2, v3(100, 100), v3(100, 0));
    addDib(w, 2, 20, 2, v3(300, 100), v3(-100, 0));
    addDib(w, 1, 20, 2, v3(100, 400), v3(100, 0));
    addDib(w, 2, 20, 2, v3(300, 400), v3(-100, 0));
    Physics p(w);
    Recorder rec;
    p.setEventListener(&Recorder::record, &rec);
    p.advance(1.0f);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].piece, 0);
    EXPECT_EQ(rec.events[1].piece, 2);
    EXPECT_EQ(rec.events[1].partner, 3);
    EXPECT_EQ(rec.events[1].tmin, 0.0);
    EXPECT_EQ(rec.events[1].elapsed, rec.events[0].elapsed);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(w.dibs[i].vel.x, i % 2 == 0 ? -100 : 100, 1e-9);
}

// Centres 30 apart with contact distance 40 and closing: tmin is 0 from construction, and the
// single event comes at elapsed 0.
TEST(Response, OverlapApproachingCollidesAtOnceOverlapLeavingDoesNot) {
    World w;
    addDib(w, 1, 20, 1, v3(100, 100), v3(10, 0));
    addDib(w, 2, 20, 1, v3(130, 100), v3(0, 0));
    Physics p(w);
    EXPECT_EQ(p.tmin, 0.0);
    Recorder rec;
    p.setEventListener(&Recorder::record, &rec);
    p.advance(0.1f);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].elapsed, 0.0);
    double tau;
    // After the response the pair is moving apart, and with no walls or columns nothing remains to
    // predict.
    EXPECT_FALSE(p.timeToPiece(0, 1, tau));
    EXPECT_EQ(p.type, event_none);

    // Same overlap but opening: no event, and the velocity is kept.
    World leave;
    addDib(leave, 1, 20, 1, v3(100, 100), v3(-10, 0));
    addDib(leave, 2, 20, 1, v3(130, 100), v3(0, 0));
    Physics q(leave);
    q.setEventListener(&Recorder::record, &rec);
    rec.events.clear();
    q.advance(0.5f);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(leave.dibs[0].vel, v3(-10, 0));
}

// With no events the engine must only integrate, matching Piece::integrate with the same float
// step to the bit, spin included (piece 1 has cdist 3 and omega 2).
TEST(Response, FrameWithoutEventsOnlyIntegrates) {
    World w;
    addDib(w, 1, 20, 1, v3(100, 100), v3(-10, 5));
    addDib(w, 2, 20, 1, v3(300, 100), v3(10, 0), 3, 0, 2);
    Physics p(w);
    EXPECT_EQ(p.type, event_none);
    World expect = w;
    for (Piece& d : expect.dibs)
        d.integrate(0.25f);
    p.advance(0.25f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.dibs[i].mpos, expect.dibs[i].mpos);
        EXPECT_EQ(w.dibs[i].orientation, expect.dibs[i].orientation);
        EXPECT_EQ(w.dibs[i].vel, expect.dibs[i].vel);
    }
}

// Gap 100, contact 40, speed 10: 6.0 s. After a 0.5 s frame both the earliest time and the
// partner's table entry read 5.5.
TEST(Response, PredictionsCountDownByTheFrame) {
    World w;
    addDib(w, 1, 20, 1, v3(0, 0), v3(10, 0));
    addDib(w, 2, 20, 1, v3(100, 0), v3(0, 0));
    Physics p(w);
    EXPECT_DOUBLE_EQ(p.tmin, 6.0);
    p.advance(0.5f);
    EXPECT_DOUBLE_EQ(p.tmin, 5.5);
    EXPECT_DOUBLE_EQ(p.colls().t[1], 5.5);
}

// Mine radius 10 and piece radius 20: contact at centre distance 30, so (200 - 30) / 100 = 1.7.
TEST(Response, MineBouncesAPieceItDoesNotAcceptAndActsOnOneItDoes) {
    // The mine has no side: a training mine, laid by side 1.
    for (int32_t mask : {int32_t(team_rival), int32_t(team_my)}) {
        World w;
        addDib(w, 1, 20, 1, v3(100, 300), v3(100, 0));
        ClMine mine;
        mine.x = 300;
        mine.y = 300;
        mine.radius = 10;
        mine.kindMask = mask;
        mine.lifetime = 100;
        mine.damage = 30;
        w.mines.add(mine);
        Physics p(w);
        Recorder rec;
        p.setEventListener(&Recorder::record, &rec);
        p.advance(2.0f);
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].type, event_mine);
        EXPECT_NEAR(rec.events[0].elapsed, 1.7, 1e-12);
        // A mask that does not accept the piece makes the mine act as an obstacle: the piece
        // bounces and its life stays at 100.
        if (mask == team_rival) {
            EXPECT_EQ(w.mines.size(), 1u);
            EXPECT_NEAR(w.dibs[0].vel.x, -100, 1e-9);
            EXPECT_TRUE(w.dibs[0].hit);
            EXPECT_EQ(w.dibs[0].life, 100.0f);
        } else {
            EXPECT_EQ(w.mines.size(), 0u);
            EXPECT_EQ(w.dibs[0].life, 70.0f);
            EXPECT_EQ(p.type, event_none);
        }
    }
}

// Two pieces that both predicted a contact with a third must find each other
// when the third gets out of the way.
TEST(Incremental, PiecesThatSharedAChangedPartnerArePredictedAgain) {
    // Pieces 0 and 2 both predict piece 1, the one in the middle, at first.
    World w;
    fx::makeBox(w, 2000, 1000);
    addDib(w, 1, 20, 1, v3(100, 300), v3(100, 0));
    addDib(w, 2, 20, 1, v3(300, 300), v3(0, 0));
    addDib(w, 1, 20, 1, v3(500, 300), v3(-100, 0));
    Physics p(w);
    ASSERT_EQ(p.colls().J[0], 1);
    ASSERT_EQ(p.colls().J[2], 1);
    w.dibs[1].setPosition(v3(300, 800));
    // markChanged must come before updateCollisions so that the update sees piece 1 as changed.
    p.markChanged(1);
    p.updateCollisions();
    EXPECT_EQ(p.colls().type[0], event_piece);
    EXPECT_EQ(p.colls().J[0], 2);
    // With piece 1 gone, 0 and 2 are 400 apart and close at 200: (400 - 40) / 200 = 1.8.
    EXPECT_NEAR(p.colls().t[0], 1.8, 1e-12);
    p.advance(2.5f);
    EXPECT_NEAR(w.dibs[0].vel.x, -100, 1e-9);
    EXPECT_NEAR(w.dibs[2].vel.x, 100, 1e-9);
}

// Rebuilds a Physics over a copy of the world with the same restitution and demands that the
// incremental table matches it.
void expectSameAsFresh(const World& w, const Physics& p, int pass) {
    World copy = w;
    Physics fresh(copy, p.restitution());
    ASSERT_EQ(p.earliest, fresh.earliest) << "pass " << pass;
    ASSERT_EQ(p.type, fresh.type) << "pass " << pass;
    ASSERT_EQ(p.partner, fresh.partner) << "pass " << pass;
    // Predictions count down by the double tmin while pieces move by the float
    // one, so a kept prediction and a fresh one differ by float rounding.
    ASSERT_NEAR(p.tmin, fresh.tmin, 1e-6) << "pass " << pass;
    for (int i = 0; i < p.dibCount(); ++i) {
        ASSERT_EQ(p.colls().type[i], fresh.colls().type[i]) << "pass " << pass << " piece " << i;
        // J and t are only compared where the fresh table has an event; an empty entry's partner
        // and time are ignored.
        if (fresh.colls().type[i] != event_none) {
            ASSERT_EQ(p.colls().J[i], fresh.colls().J[i]) << "pass " << pass << " piece " << i;
            // The tolerance grows with the prediction: 1e-6 * (1 + t).
            ASSERT_NEAR(p.colls().t[i], fresh.colls().t[i], 1e-6 * (1 + fresh.colls().t[i]));
        }
    }
}

// pa updates incrementally and pb recomputes everything, starting from the same world; seeds
// differ with and without spin.
TEST(Incremental, SameEventsAsFullRecomputationOverABusyRun) {
    for (bool spin : {false, true}) {
        World a, b;
        fx::makeBusyTable(a, spin ? 7 : 3, spin);
        b = a;
        Physics pa(a), pb(b);
        pb.setFullRecompute(true);
        Recorder ra, rb;
        pa.setEventListener(&Recorder::record, &ra);
        pb.setEventListener(&Recorder::record, &rb);
        // Over a long run the two drift apart through rounding (the pieces move
        // by the float tmin, predictions count down by the double one, and every
        // collision magnifies the difference), so compare the events of a short
        // run, and the prediction table against a fresh one over a longer run.
        for (int pass = 0; pass < 1000; ++pass) { // 10 s
            pa.advance(0.01f);
            if (pass < 150)
                pb.advance(0.01f);
            expectSameAsFresh(a, pa, pass);
            if (HasFatalFailure())
                return;
            // pb stops after 150 passes, so pa's listener is dropped at the same point and the two
            // recorders cover the same 1.5 s.
            if (pass == 149)
                pa.setEventListener(nullptr, nullptr);
        }
        // More than 15 events, so the comparison below covers real work.
        ASSERT_GT(rb.events.size(), 15u) << "the run should be busy";
        ASSERT_EQ(ra.events.size(), rb.events.size());
        for (size_t k = 0; k < ra.events.size(); ++k) {
            ASSERT_EQ(ra.events[k].type, rb.events[k].type) << k;
            ASSERT_EQ(ra.events[k].piece, rb.events[k].piece) << k;
            ASSERT_EQ(ra.events[k].partner, rb.events[k].partner) << k;
            ASSERT_NEAR(ra.events[k].elapsed, rb.events[k].elapsed, 1e-6) << k;
        }
    }
}

// ---------------------------------------------------------------------------
// long runs and degenerate input

TEST(LongRun, ElasticTableKeepsEnergyAndPiecesApartFor1000Seconds) {
    // 100000 passes of 0.01 s make the 1000 s of the name; with e = 1.0 the total energy must hold
    // to a relative 1e-9.
    for (bool spin : {false, true}) {
        World w;
        fx::makeBusyTable(w, spin ? 11 : 5, spin);
        Physics p(w, 1.0);
        double e0 = fx::kineticEnergy(w);
        long events = 0;
        double worstOverlap = 0, worstWall = 0;
        for (int pass = 0; pass < 100000; ++pass) {
            p.advance(0.01f);
            events += p.eventsInLastAdvance();
            // hitEventBound is expected to stay false on each pass.
            ASSERT_FALSE(p.hitEventBound());
            // Geometry is checked only on every tenth pass.
            if (pass % 10 != 0)
                continue;
            for (size_t i = 0; i < w.dibs.size(); ++i) {
                const Piece& d = w.dibs[i];
                // Wall penetration is measured against the band r + kColumnRadius from each side
                // of the 1000 x 600 box.
                double inside = d.r + kColumnRadius;
                worstWall = std::max({worstWall, inside - d.mpos.x, d.mpos.x - (1000 - inside),
                                      inside - d.mpos.y, d.mpos.y - (600 - inside)});
                for (size_t j = i + 1; j < w.dibs.size(); ++j) {
                    const Piece& o = w.dibs[j];
                    // Pair overlap uses the enclosing circles, r + cdist each.
                    double R = (d.r + d.cdist) + (o.r + o.cdist);
                    worstOverlap = std::max(worstOverlap, R - (d.mpos - o.mpos).length());
                }
            }
        }
        EXPECT_EQ(w.dibs.size(), 11u);
        EXPECT_GT(events, 5000);
        EXPECT_NEAR(fx::kineticEnergy(w), e0, 1e-9 * e0) << "spin " << spin;
        EXPECT_LT(worstOverlap, 1e-6) << "spin " << spin;
        EXPECT_LT(worstWall, 1e-6) << "spin " << spin;
    }
}

// Negative restitution must not hold a pair in contact: fewer than 5 events in each 0.01 s step,
// and no further contact predicted between 0 and 1 at the end.
TEST(Degenerate, RestitutionOfMinusOneOrLessNeverHangs) {
    for (double e : {-0.5, -1.0, -1.5, -100.0}) {
        World w;
        fx::makeBox(w, 1000, 600);
        addDib(w, 1, 20, 1, v3(100, 300), v3(100, 0));
        addDib(w, 2, 20, 1, v3(300, 300), v3(-100, 0));
        addDib(w, 1, 20, 1, v3(500, 100), v3(0, -100));
        Physics p(w, e);
        for (int pass = 0; pass < 300; ++pass) {
            p.advance(0.01f);
            ASSERT_LT(p.eventsInLastAdvance(), 5) << "e=" << e;
        }
        double tau;
        EXPECT_FALSE(p.timeToPiece(0, 1, tau)) << "e=" << e;
        // Piece 2 heads down into the bottom wall and must end at y no less than 15.
        EXPECT_GE(w.dibs[2].mpos.y, 15 - 1e-9) << "e=" << e;
    }
}

// Spin and an offset centre of mass let an impulse through the disc centres
// leave the centres of mass closing; the contact must still come apart.
TEST(Degenerate, SpinningOffsetPiecesAlwaysSeparate) {
    // Fixed seed for repeatable trials; restitution cycles through six values, from elastic to
    // strongly negative.
    fx::Lcg rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        double e = std::vector<double>{1.0, 0.3, 0.0, -0.5, -1.0, -3.0}[size_t(trial % 6)];
        World w;
        double ra = rng.uniform(5, 30), rb = rng.uniform(5, 30);
        double ca = rng.uniform(0, 0.9) * ra, cb = rng.uniform(0, 0.9) * rb;
        double R = ra + ca + rb + cb;
        double ang = rng.uniform(0, 6.283185307179586);
        MyVector3<double> dir(std::cos(ang), std::sin(ang), 0);
        // Touching (or overlapping a little) and closing.
        addDib(w, 1, ra, rng.uniform(0.5, 5), v3(0, 0), dir * rng.uniform(1, 300), ca, rng.uniform(0, 6.28),
               rng.uniform(-60, 60));
        // Piece 1 is placed along dir at 0.97 to 1.0 of the contact distance R, so the pair
        // touches or overlaps by up to 3%.
        addDib(w, 2, rb, rng.uniform(0.5, 5), dir * (R * rng.uniform(0.97, 1.0)),
               v3(rng.uniform(-100, 100), rng.uniform(-100, 100)), cb, rng.uniform(0, 6.28),
               rng.uniform(-60, 60));
        Physics p(w, e);
        p.advance(0.001f);
        // Fewer than 4 events within 0.001 s, so a touching pair does not keep colliding.
        ASSERT_LT(p.eventsInLastAdvance(), 4) << "trial " << trial;
        double tau = -1;
        bool again = p.timeToPiece(0, 1, tau);
        // Any contact still predicted must lie in the future, not at 0.
        EXPECT_TRUE(!again || tau > 0) << "trial " << trial;
    }
}

TEST(Degenerate, SpinningOffsetPieceLeavesAWall) {
    fx::Lcg rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        double e = std::vector<double>{1.0, 0.0, -2.0}[size_t(trial % 3)];
        World w;
        fx::makeBox(w, 1000, 600);
        double r = rng.uniform(5, 30);
        // The piece starts in the wall band, up to 2 deep (y = r + 5 minus up to 2), and moving
        // down, with random spin and offset.
        addDib(w, 1, r, 1, v3(500, r + 5 - rng.uniform(0, 2)), v3(rng.uniform(-50, 50), -rng.uniform(1, 200)),
               rng.uniform(0, 0.9) * r, rng.uniform(0, 6.28), rng.uniform(-80, 80));
        Physics p(w, e);
        p.advance(0.01f);
        ASSERT_LT(p.eventsInLastAdvance(), 4) << "trial " << trial;
        // After one step it must no longer move into the bottom wall.
        EXPECT_GT(w.dibs[0].vel.y, -1e-6) << "trial " << trial;
    }
}

// Touching pieces at rest, one 17 deep in the bottom band, and one outside the box: 500 steps of
// 0.02 s must stay within the event bound and keep every position and velocity finite.
TEST(Degenerate, TouchingPiecesAndPiecesInsideWallsReturn) {
    World w;
    fx::makeBox(w, 200, 200);
    addDib(w, 1, 20, 1, v3(100, 100), v3(0, 0));
    addDib(w, 2, 20, 1, v3(140, 100), v3(0, 0)); // touching, at rest
    addDib(w, 1, 20, 1, v3(100, 3), v3(0, -40)); // deep inside the bottom wall
    addDib(w, 2, 20, 1, v3(-30, -30), v3(5, 5)); // outside the box, heading in
    Physics p(w);
    for (int pass = 0; pass < 500; ++pass) {
        p.advance(0.02f);
        ASSERT_FALSE(p.hitEventBound());
    }
    for (const Piece& d : w.dibs) {
        EXPECT_TRUE(std::isfinite(d.mpos.x) && std::isfinite(d.mpos.y));
        EXPECT_TRUE(std::isfinite(d.vel.x) && std::isfinite(d.vel.y));
    }
}

// The world shrinks to 4 pieces after construction; computeAllCollisions rebuilds the table for
// the new count.
TEST(Degenerate, FewerPiecesThanAtConstruction) {
    World w;
    fx::makeBusyTable(w, 1, false);
    Physics p(w);
    w.dibs.resize(4);
    p.computeAllCollisions();
    for (int pass = 0; pass < 100; ++pass)
        p.advance(0.02f);
    // Index 9 is past the 4 pieces left.
    p.markChanged(9); // no longer present: ignored
    p.updateCollisions();
    EXPECT_LT(p.earliest, 4);
}

// Counts allocations; the g_failAt-th call returns nullptr and every other call goes to malloc.
int g_allocCalls = 0;
int g_failAt = 0;
void* failingAlloc(size_t bytes) {
    return ++g_allocCalls == g_failAt ? nullptr : std::malloc(bytes);
}
// Records the quit code passed to the hook.
int g_quitCode = 0;
void recordQuit(int code) {
    g_quitCode = code;
}

// Makes the first, second, third and fourth allocation fail in turn; the logged message names the
// array that failed: t, J, type, then changed.
TEST(Allocation, FailureIsReportedAndTheEngineStaysIdle) {
    const char* messages[] = {
        "colls.t=(double *)malloc(8*dib_count) failed", "colls.J=(int *)malloc(4*dib_count) failed",
        "colls.type=(int *)malloc(4*dib_count) failed", "colls.changed=(bool *)malloc(1*dib_count) failed"};
    std::string logPath =
        std::string(ZELVIK_BINARY_DIR) + "/physics-alloc-log-" + std::to_string(::getpid()) + ".html";
    Physics::setQuitHook(&recordQuit);
    for (int k = 0; k < 4; ++k) {
        mainLog.open(logPath.c_str());
        World w;
        addDib(w, 1, 20, 1, v3(0, 0), v3(10, 0));
        g_allocCalls = 0;
        g_failAt = k + 1;
        g_quitCode = 0;
        // Installed just before construction and cleared right after it, so only the constructor's
        // allocations see failingAlloc.
        Physics::setAllocator(&failingAlloc);
        {
            Physics p(w);
            Physics::setAllocator(nullptr);
            EXPECT_FALSE(p.ok());
            // A failed construction reports through the quit hook with code -1, and advance must
            // leave the piece where it was.
            EXPECT_EQ(g_quitCode, -1);
            p.advance(1.0f);
            EXPECT_EQ(w.dibs[0].mpos, v3(0, 0));
            EXPECT_EQ(p.type, event_none);
        }
        // The log is read only after it is closed.
        mainLog.close();
        std::string log = fx::readFile(logPath);
        EXPECT_NE(log.find(messages[k]), std::string::npos) << log;
    }
    std::remove(logPath.c_str());
    Physics::setQuitHook(nullptr);
}

} // namespace

namespace {

// The shipped field and kick-off arrangement load and stand a hard, elastic,
// frictionless 1000 s (the ball may leave through a goal mouth: no rules here).
// Pieces that overlap at kick-off may stay so while they move apart; no pair may
// overlap more than it did at the start.
TEST(ShippedContent, FieldAndKickOffLoadAndStayElastic) {
    // Loads the shipped field and kick-off from files; 11 pieces are expected, with piece 10 in
    // group 0, and every wall normal of unit length.
    World w;
    ASSERT_TRUE(w.loadForm("Data/playgrounds/default.form"));
    ASSERT_TRUE(w.loadArrangement("Data/arrangements/default.arr"));
    ASSERT_EQ(w.dibs.size(), 11u);
    EXPECT_EQ(w.dibs[10].group, 0);
    for (const Wall& wall : w.table.walls)
        EXPECT_NEAR(wall.normal.length(), 1.0, 1e-12);

    // Positive when the enclosing circles (r + cdist) of i and j overlap.
    auto overlap = [&w](size_t i, size_t j) {
        const Piece& a = w.dibs[i];
        const Piece& b = w.dibs[j];
        return (a.r + a.cdist) + (b.r + b.cdist) - (a.mpos - b.mpos).length();
    };
    // Each pair may overlap no more than at kick-off, floored at 0, plus 1e-6.
    double allowed[11][11];
    for (size_t i = 0; i < 11; ++i)
        for (size_t j = 0; j < 11; ++j)
            allowed[i][j] = i == j ? 0 : std::max(0.0, overlap(i, j)) + 1e-6;

    fx::Lcg rng(2024);
    // Every piece gets speed 450 in a seeded random direction.
    for (Piece& d : w.dibs) {
        double a = rng.uniform(0, 6.283185307179586);
        d.setVelocity(MyVector3<double>(450 * std::cos(a), 450 * std::sin(a), 0));
    }
    Physics p(w, 1.0);
    double e0 = fx::kineticEnergy(w);
    // 100000 passes of 0.01 s make 1000 s, with the overlap checked for every pair on each pass.
    for (int pass = 0; pass < 100000; ++pass) {
        p.advance(0.01f);
        ASSERT_FALSE(p.hitEventBound());
        for (size_t i = 0; i < 11; ++i)
            for (size_t j = i + 1; j < 11; ++j)
                ASSERT_LE(overlap(i, j), allowed[i][j]) << "pass " << pass << " pieces " << i << ", " << j;
    }
    EXPECT_EQ(w.dibs.size(), 11u);
    EXPECT_NEAR(fx::kineticEnergy(w), e0, 1e-9 * e0);
}

} // namespace

namespace {

// A caller that sets a non-finite velocity must not hang the engine.
TEST(Degenerate, NonFiniteVelocitiesReturn) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN, infinities and huge finite values whose arithmetic overflows. Piece 1 sits 30 from
    // piece 0, inside their contact distance of 40.
    for (MyVector3<double> bad : {v3(nan, 0), v3(inf, 0), v3(-inf, inf), v3(1e308, -1e308)}) {
        World w;
        fx::makeBox(w, 1000, 600);
        addDib(w, 1, 20, 1, v3(100, 300), bad);
        addDib(w, 2, 20, 1, v3(130, 300), v3(-10, 0));
        addDib(w, 1, 20, 1, v3(500, 300), v3(0, 50));
        Physics p(w);
        for (int pass = 0; pass < 50; ++pass)
            p.advance(0.02f);
        // The far piece is not dragged into the bad numbers.
        EXPECT_NEAR(w.dibs[2].mpos.y, 350, 1e-4);
        EXPECT_EQ(w.dibs[2].vel, v3(0, 50));
    }
}

} // namespace
