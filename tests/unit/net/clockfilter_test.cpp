// The clock measured over the connection: the offset of the quickest probe
// of the last few, whatever the queues did to the others.
#include "net/clockfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A probe sent at client time `sent` to a server whose clock is `offset`
// ahead, `up` and `down` seconds each way, answered after `work`.
struct Probe {
    double sent, up, work, down;
};

bool send(ClockFilter& f, double offset, const Probe& p) {
    const double t1 = p.sent;
    const double t2 = p.sent + p.up + offset;
    const double t3 = t2 + p.work;
    const double t4 = p.sent + p.up + p.work + p.down;
    return f.add(t1, t2, t3, t4);
}

TEST(ClockFilter, TheQuickestProbeOfTheWindowGivesTheOffset) {
    const double offset = 12.5; // the server 12.5 s ahead
    ClockFilter f;
    EXPECT_EQ(f.best().offset, 0.0);
    EXPECT_TRUE(std::isinf(f.best().delay));
    // A line of 150 ms each way with up to 80 ms of queue on one side or the
    // other: each slow probe is off by half its extra way.
    const Probe probes[] = {
        {0.0, 0.15, 0.001, 0.23}, {1.0, 0.23, 0.001, 0.15}, {2.0, 0.15, 0.001, 0.15},
        {3.0, 0.19, 0.001, 0.21}, {4.0, 0.16, 0.002, 0.2},
    };
    for (const Probe& p : probes)
        ASSERT_TRUE(send(f, offset, p));
    EXPECT_EQ(f.count(), 5u);
    EXPECT_NEAR(f.best().offset, offset, 1e-9) << "the symmetric one";
    EXPECT_NEAR(f.best().delay, 0.30, 1e-9);

    // Seen alone, the slowest would be 40 ms off.
    ClockFilter one;
    ASSERT_TRUE(send(one, offset, probes[0]));
    EXPECT_NEAR(one.best().offset, offset - 0.04, 1e-9);
}

TEST(ClockFilter, OldProbesLeaveTheWindow) {
    ClockFilter f;
    ASSERT_TRUE(send(f, 1.0, {0.0, 0.01, 0.0, 0.01}));
    // The server's clock steps to 2 s ahead; the quick old probe still wins
    // until kWindow slower ones have pushed it out.
    for (std::size_t i = 1; i < ClockFilter::kWindow; ++i) {
        ASSERT_TRUE(send(f, 2.0, {double(i), 0.02, 0.0, 0.02}));
        EXPECT_NEAR(f.best().offset, 1.0, 1e-9) << i;
    }
    ASSERT_TRUE(send(f, 2.0, {9.0, 0.02, 0.0, 0.02}));
    EXPECT_NEAR(f.best().offset, 2.0, 1e-9);
    EXPECT_EQ(f.count(), ClockFilter::kWindow);
}

TEST(ClockFilter, TimesThatCannotBeAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double t1, t2, t3, t4;
    };
    const Case cases[] = {
        {"arrival before sending", 10.0, 5.0, 5.0, 9.0},
        {"answer before receipt", 10.0, 6.0, 5.0, 11.0},
        {"the server longer than the round trip", 10.0, 5.0, 7.0, 11.0},
        {"not a number", nan, 5.0, 5.0, 11.0},
        {"infinite", 10.0, 5.0, inf, 11.0},
    };
    for (const Case& c : cases) {
        ClockFilter f;
        EXPECT_FALSE(f.add(c.t1, c.t2, c.t3, c.t4)) << c.what;
        EXPECT_EQ(f.count(), 0u) << c.what;
    }
}

} // namespace
