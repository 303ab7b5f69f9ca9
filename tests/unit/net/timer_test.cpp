/*
 * Checks NetworkClock's arithmetic between a start instant in milliseconds since 1970 plus a
 * seconds offset, its base tick count, match seconds and system time, and how parseTimeServer
 * splits a host:port setting and fills in defaults.
 */
#include "net/timer.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkClock, BaseFromTheStartInstantAndTheOffset) {
    // A tick is 100 ns: 1000 ms moves the base by 10000000, and a positive offset of 0.4 s lowers
    // it by 4000000 while a negative one raises it.
    EXPECT_EQ(NetworkClock::baseFor(0, 0), 116444736000000000LL);
    EXPECT_EQ(NetworkClock::baseFor(0, 0.4), 116444736000000000LL - 4000000);
    EXPECT_EQ(NetworkClock::baseFor(0, -1.25), 116444736000000000LL + 12500000);
    EXPECT_EQ(NetworkClock::baseFor(1000, 0), 116444736000000000LL + 10000000);
}

TEST(NetworkClock, SecondsAndSystemTimeAreInverse) {
    NetworkClock clock;
    clock.setStart(1765600000000ull, 0.25);
    const int64_t base = clock.base();
    EXPECT_DOUBLE_EQ(clock.secondsAt(base), 0.0);
    // 12345678 ticks after the base are 1.2345678 s.
    EXPECT_DOUBLE_EQ(clock.secondsAt(base + 12345678), 1.2345678);
    auto t = clock.toSystemTime(90.5);
    auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    // Start 1765600000.000 s since 1970, minus the 0.25 s offset, plus 90.5 s.
    EXPECT_EQ(since1970, 1765600000000000LL - 250000 + 90500000);
    // Absurd match times from the wire stay representable.
    EXPECT_GT(clock.toSystemTime(1e300), clock.toSystemTime(1e6));
    // Huge negative seconds still come before zero, just as huge positive ones come after 1e6.
    EXPECT_LT(clock.toSystemTime(-1e300), clock.toSystemTime(0));
}

TEST(NetworkClock, SecondsFollowTheWallClock) {
    NetworkClock clock;
    // fileTimeNow less the 1970 value, divided by 10000 ticks per millisecond, gives milliseconds
    // since 1970.
    const int64_t nowMs = (fileTimeNow() - fileTimeOf1970) / 10000;
    clock.setStart(uint64_t(nowMs - 3000), 0);
    EXPECT_NEAR(clock.seconds(), 3.0, 0.5);
}

TEST(TimeServerSetting, HostPortAndDefaults) {
    struct Case {
        const char* setting;
        const char* host;
        const char* port;
    };
    // An empty setting takes both fallbacks, and a host without a port takes 123. Brackets mark an
    // IPv6 host, while a bare ::1, with several colons, is taken whole as the host.
    const Case cases[] = {
        {"", "game.example", "9999"},
        {"time.example", "time.example", "123"},
        {"time.example:4123", "time.example", "4123"},
        {"127.0.0.1:5000", "127.0.0.1", "5000"},
        {"[::1]:5000", "::1", "5000"},
        {"[::1]", "::1", "123"},
        {"::1", "::1", "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TimeServerAddress a = parseTimeServer(c.setting, "game.example", "9999");
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
}

} // namespace
