/*
 * Runs a piece into a mine through the physics step in three cases: a mine for the player's side,
 * one for the rival side, and one whose damage equals the piece's life. Each case builds a fresh
 * world, checks that the mine is the first predicted event, then advances one second in ten steps.
 */
#include <gtest/gtest.h>

#include "simfixture.h"
#include "sim/Magic/Special.h"
#include "sim/mines.h"
#include "sim/physics.h"

namespace {

// Piece 1 (side 1, at (250, 150)) runs at a mine 100 further up.
TEST(MinesInPlay, AcceptedPieceLosesLifeAndTheMineGoesOthersBounce)
{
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
        playerState.side = 1;
        __world w = simtest::makeWorld();
        ClMine mine;
        mine.x = 250.0;
        mine.y = 250.0;
        mine.radius = 10.0f;
        mine.kindMask = c.mask;
        mine.lifetime = 100.0f;
        mine.damage = 30.0f;
        w.mines.add(mine);
        __dib& d = w.dibs[1];
        d.life = c.life;
        d.vel = MyVector3<double>(0.0, 100.0, 0.0);
        Physics physics(w);
        ASSERT_EQ(physics.type, event_mine);
        // The centre starts 100 below the mine, moving at 100 per second, and meets it 30 away, so
        // after 70 units: 0.7 s.
        EXPECT_NEAR(physics.tmin, 0.7, 1e-9); // centre 30 from the mine
        for (int i = 0; i < 10; ++i)
            physics.advance(0.1f);
        EXPECT_EQ(w.mines.size(), c.acts ? 0u : 1u);
        if (!c.acts) {
            EXPECT_FLOAT_EQ(d.life, c.life);
            EXPECT_NEAR(d.vel.y, -100.0, 1e-9);
            EXPECT_TRUE(d.hit);
        } else if (c.life > 30.0f) {
            EXPECT_FLOAT_EQ(d.life, c.life - 30.0f);
            EXPECT_NEAR(d.vel.y, 100.0, 1e-9); // rolls on over the spent mine
        } else {
            EXPECT_EQ(d.group, 4);
            EXPECT_EQ(d.vel, MyVector3<double>());
        }
    }
}

} // namespace
