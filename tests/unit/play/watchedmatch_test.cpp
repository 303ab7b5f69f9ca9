// A watched match takes its kicks from the server's stream: a stream that no
// server sends is refused whole, never played.
#include "play/watchedmatch.h"
#include "unit/sim/rules/simfixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Kick kick(double t, uint32_t index, double vx, double vy) {
    Kick k;
    k.kickTime = t;
    k.index = index;
    k.velocity = Vec2d(vx, vy);
    return k;
}

TEST(WatchedMatch, RefusesKicksNoServerSends) {
    struct Case {
        const char* what;
        std::vector<Kick> kicks;
        bool taken;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"the default limit", {kick(0.5, 1, 300, 400)}, true},
        {"a server's raised limit", {kick(0.5, 1, 0, 9000)}, true},
        // Past any table's: contacts without end, a page that never draws again.
        {"faster than any table", {kick(0.5, 1, 0, 1e7)}, false},
        {"the largest double", {kick(0.5, 1, std::numeric_limits<double>::max(), 0)}, false},
        {"not finite", {kick(0.5, 1, inf, 0)}, false},
        {"out of order", {kick(0.5, 1, 10, 0), kick(0.4, 6, 10, 0)}, false},
        {"one bad among good ones", {kick(0.5, 1, 10, 0), kick(0.6, 6, 0, 1e9)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedMatch m(simtest::makeWorld(), WatchStart());
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.addKicks(c.kicks), c.taken);
        EXPECT_EQ(m.kicks().size(), c.taken ? c.kicks.size() : 0u) << "all or none";
    }
}

} // namespace
