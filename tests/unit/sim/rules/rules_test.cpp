/*
 * Drives TrainingRules through its update passes. Physics and spells work on the same world, and
 * setObjects hands them to the rules along with the wallsChanged flag. The tests cover the end of
 * the match clock, friction that slows only the ball, and a full recomputation when the flag is
 * raised.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/physics.h"
#include "sim/rules.h"
#include "sim/spells/clallspell.h"
#include "simfixture.h"

namespace {

struct RulesTest : ::testing::Test {
    // running is declared first, so it is built before the physics, spells and rules that take it
    // by reference.
    RulesTest() : physics(running), spells(running, "/nonexistent/Magic.txt"), rules(running) {}
    void SetUp() override {
        TrainingRules::Objects o;
        o.physics = &physics;
        o.spells = &spells;
        o.wallsChanged = &wallsChanged;
        rules.setObjects(o);
        // Friction is off unless a test turns it on.
        rules.setFriction(false, 15.0);
        rules.start();
    }

    World running{simtest::makeWorld()};
    Physics physics;
    ClAllSpell spells;
    bool wallsChanged = false;
    TrainingRules rules;
};

TEST_F(RulesTest, MatchEndsAfterItsTime) {
    const float dt = 0.25f;
    int passes = 0;
    // update returns false once match time is over: 4800 passes of 0.25 s make 1200 s.
    while (rules.update(dt) && passes < 10000)
        ++passes;
    EXPECT_EQ(passes, 4800); // 1200 s of 0.25 s passes
    EXPECT_FLOAT_EQ(rules.elapsed, 1200.0f);
    // After the end no pass begins, and elapsed does not move.
    EXPECT_FALSE(rules.beginPass(dt));
    EXPECT_FLOAT_EQ(rules.elapsed, 1200.0f);
}

TEST_F(RulesTest, FrictionSlowsTheBallAndStopsItWithoutReversing) {
    rules.setFriction(true, 15.0);
    // Deceleration is 15 times -9.8 (taken from the float), about -147 per second, so one 0.01 s
    // pass takes 1.47 off the speed.
    const double k = 15.0 * -9.800000190734863;
    Piece& ball = running.dibs[10];
    ball.vel = MyVector3<double>(3.0, 4.0, 0.0);
    ball.moved = false;
    const float dt = 0.01f;
    rules.update(dt);
    const double speed = 5.0 + k * static_cast<double>(dt);
    EXPECT_NEAR(ball.vel.length(), speed, 1e-12);
    // Friction shrinks the speed and keeps the 3:4 direction, and it does not raise moved.
    EXPECT_NEAR(ball.vel.x / ball.vel.y, 0.75, 1e-12); // direction kept
    EXPECT_FALSE(ball.moved);
    int passes = 1;
    while (ball.vel.length() > 0.0 && passes < 100) {
        rules.update(dt);
        ++passes;
    }
    EXPECT_EQ(ball.vel, MyVector3<double>(0.0, 0.0, 0.0));
    // 5 / 1.47 is about 3.4, so the fourth pass clamps to zero instead of reversing.
    EXPECT_EQ(passes, 4); // 5 / (147 * 0.01) = 3.4 passes
    for (int i = 0; i < 10; ++i)
        rules.update(dt);
    EXPECT_EQ(ball.vel, MyVector3<double>(0.0, 0.0, 0.0));
    // Only the ball is slowed.
    running.dibs[4].vel = MyVector3<double>(7.0, 0.0, 0.0);
    rules.update(dt);
    EXPECT_EQ(running.dibs[4].vel, MyVector3<double>(7.0, 0.0, 0.0));
}

TEST_F(RulesTest, ChangeFlagsGiveAFullRecomputationAndAreCleared) {
    // A piece set moving without telling the engine: only a full
    // recomputation predicts its contact.
    running.dibs[0].vel = MyVector3<double>(150.0, 0.0, 0.0); // towards piece 1, 110 away
    // Piece 0 heads for piece 1. Their centres are 150 apart, so the gap between surfaces is 110.
    // Without a change flag the engine predicts nothing.
    rules.update(0.01f);
    EXPECT_EQ(physics.earliest, -1);
    // Raising the flag forces a full recomputation, which clears it and finds the contact at 110 /
    // 150 s.
    wallsChanged = true;
    rules.update(0.01f);
    EXPECT_FALSE(wallsChanged);
    EXPECT_EQ(physics.type, event_piece);
    EXPECT_EQ(physics.earliest, 0);
    EXPECT_NEAR(physics.tmin, 110.0 / 150.0, 1e-9);
}

} // namespace
