// The kick aim: the mouse ray onto the table and the kick it gives.
#include <gtest/gtest.h>

#include "game/force.h"
#include "sim/odib.h"
#include "unit/sim/rules/simfixture.h"

namespace {

TEST(Force, KickVectorFollowsTheMouseRayAndIsClampedAt500) {
    World w = simtest::makeWorld();
    ODib od(w.dibs[0]); // at (100, 150)
    Force force;
    const MyVector3<double> far(0.0, 0.0, -1000.0);
    force.computeForce(MyVector3<double>(0, 0, 100), far); // nothing selected
    EXPECT_EQ(force.kickVector, MyVector3<double>());
    force.select(0, &od);
    struct Case {
        MyVector3<double> nearPoint, farPoint;
        MyVector3<double> kick;
    } cases[] = {
        // Straight down onto (400, 150): 300 long.
        {{400.0, 150.0, 50.0}, {400.0, 150.0, -50.0}, {300.0, 0.0, 0.0}},
        // 800 away along -y... clamped to 500 in the same direction.
        {{100.0, -650.0, 10.0}, {100.0, -650.0, -10.0}, {0.0, -500.0, 0.0}},
        // A slanted ray meeting z = 0 at (100 + 600, 150 + 800): 1000 long.
        {{100.0 + 600.0 - 60.0, 150.0 + 800.0 - 80.0, 100.0},
         {100.0 + 600.0 + 60.0, 150.0 + 800.0 + 80.0, -100.0},
         {300.0, 400.0, 0.0}},
        // The ray goes up: never meets the table.
        {{0.0, 0.0, -5.0}, {0.0, 0.0, 5.0}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        force.kickVector = MyVector3<double>(9, 9, 9);
        force.computeForce(c.nearPoint, c.farPoint);
        EXPECT_NEAR(force.kickVector.x, c.kick.x, 1e-9);
        EXPECT_NEAR(force.kickVector.y, c.kick.y, 1e-9);
        EXPECT_EQ(force.kickVector.z, 0.0);
        EXPECT_LE(force.kickVector.length(), 500.0 + 1e-9);
    }
    force.clear();
    EXPECT_EQ(force.selectedIndex, -1);
    EXPECT_EQ(force.selectedDib, nullptr);
}

} // namespace
