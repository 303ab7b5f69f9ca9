#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/halves.h"
#include "simfixture.h"

namespace {

// The fixture's field with its corners as points: 1000 x 600, side 1 below
// y = 300, side 2 above it.
World fieldWithCorners() {
    World w = simtest::makeWorld();
    for (const auto& c : {std::make_pair(0.0, 0.0), std::make_pair(1000.0, 0.0),
                          std::make_pair(1000.0, 600.0), std::make_pair(0.0, 600.0)}) {
        Point p;
        p.x = c.first;
        p.y = c.second;
        w.table.points.push_back(p);
    }
    return w;
}

// The set-up's placement at the edges of the table and at the middle line,
// for both sides and for a field whose sides face each other across x.
TEST(HalvesTest, PlacementAtTheBoundaries) {
    using P = Halves::Placement;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int side;
        double x, y, r;
        P expected;
    } cases[] = {
        {1, 500.0, 150.0, 20.0, P::ok},
        {1, 500.0, 300.0, 20.0, P::ok}, // the middle line counts for both sides
        {2, 500.0, 300.0, 20.0, P::ok},
        {1, 500.0, 300.000001, 20.0, P::otherHalf},
        {2, 500.0, 299.999999, 20.0, P::otherHalf},
        {2, 500.0, 450.0, 20.0, P::ok},
        {1, 500.0, 450.0, 20.0, P::otherHalf},
        {1, 20.0, 20.0, 20.0, P::ok}, // touching the corner is still on the table
        {2, 980.0, 580.0, 20.0, P::ok},
        {1, 19.999, 100.0, 20.0, P::offTable}, // a sliver over the left edge
        {1, 100.0, 19.999, 20.0, P::offTable},
        {2, 980.001, 500.0, 20.0, P::offTable},
        {2, 500.0, 580.001, 20.0, P::offTable},
        {2, 500.0, 150.0 - 140.0, 20.0, P::offTable}, // off the table wins over the wrong half
        {1, nan, 100.0, 20.0, P::offTable},
        {1, 100.0, inf, 20.0, P::offTable},
        {0, 500.0, 150.0, 20.0, P::otherHalf}, // no such side
        {3, 500.0, 450.0, 20.0, P::otherHalf},
    };
    Halves halves;
    ASSERT_TRUE(halves.measure(fieldWithCorners()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " at (" << c.x << ", " << c.y << ")");
        EXPECT_EQ(halves.placement(c.side, c.x, c.y, c.r), c.expected);
    }

    // The same field with the sides facing each other across x: side 1 on the
    // right, the middle at x = 500.
    World across = fieldWithCorners();
    for (int i = 0; i < 10; ++i)
        across.dibs[static_cast<std::size_t>(i)].mpos =
            MyVector3<double>(i < 5 ? 800.0 : 200.0, 100.0 + 100.0 * (i % 5), 0.0);
    ASSERT_TRUE(halves.measure(across));
    EXPECT_EQ(halves.placement(1, 500.0, 300.0, 20.0), P::ok);
    EXPECT_EQ(halves.placement(2, 500.0, 300.0, 20.0), P::ok);
    EXPECT_EQ(halves.placement(1, 499.999, 300.0, 20.0), P::otherHalf);
    EXPECT_EQ(halves.placement(2, 500.001, 300.0, 20.0), P::otherHalf);
}

TEST(HalvesTest, NothingMayBePlacedOnAFieldWithoutPoints) {
    Halves halves;
    EXPECT_FALSE(halves.measure(simtest::makeWorld()));
    EXPECT_EQ(halves.placement(1, 500.0, 150.0, 20.0), Halves::Placement::offTable);
}

} // namespace
