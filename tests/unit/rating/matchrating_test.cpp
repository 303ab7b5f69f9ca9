// A stored match's rating step: idle periods before the game, and bounds that
// keep NaN and infinity out of the database whatever it holds.
#include "rating/matchrating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rating;

namespace {
// One rating period in milliseconds; the cases below build their times from whole periods, so the
// names say days.
const int64_t day = kRatingPeriodMs;
// Far from zero, so that a last time of 0 in the cases below stands only for a player never rated.
const int64_t t0 = 1800000000000; // ms since 1970

// Each field must be finite and inside its closed bound; the failing value is printed, so a clamp
// that misses or a NaN that slips through shows which field it was.
void expectSound(const Rating& r) {
    EXPECT_TRUE(std::isfinite(r.rating) && r.rating >= kMinRating && r.rating <= kMaxRating) << r.rating;
    EXPECT_TRUE(std::isfinite(r.deviation) && r.deviation >= kMinDeviation && r.deviation <= kMaxDeviation)
        << r.deviation;
    EXPECT_TRUE(std::isfinite(r.volatility) && r.volatility >= kMinVolatility &&
                r.volatility <= kMaxVolatility)
        << r.volatility;
}
} // namespace

// Idle periods are the whole periods between last and now, rounded down. For example, t0 to t0 +
// day - 1 gives 0 and t0 to t0 + 2 * day gives 2. A last time of 0, or a now before last, gives 0.
// The count stops at kMaxIdlePeriods, even across the whole int64 range.
TEST(MatchRating, IdlePeriodsAreWholeDaysAndNeverNegativeOrHuge) {
    struct Case {
        const char* what;
        int64_t last, now;
        int periods;
    };
    const Case cases[] = {
        {"never rated", 0, t0, 0},
        {"the same moment", t0, t0, 0},
        {"a day less a millisecond", t0, t0 + day - 1, 0},
        {"two days", t0, t0 + 2 * day, 2},
        {"the clock went back", t0, t0 - 5 * day, 0},
        {"a thousand years", t0, t0 + 365000 * day, kMaxIdlePeriods},
        {"from the epoch's first millisecond to the end of time", 1, std::numeric_limits<int64_t>::max(),
         kMaxIdlePeriods},
    };
    for (const Case& k : cases)
        EXPECT_EQ(idlePeriods(k.last, k.now), k.periods) << k.what;
}

// The host last played 400 periods before the match and the guest played at the match time. Only
// the host's deviation is widened before the game, so the same win moves the host by more than one
// point beyond what the guest loses.
TEST(MatchRating, APauseWidensTheDeviationBeforeTheGame) {
    const Standing settled{{1700, 60, 0.06}, t0};
    const Standing other{{1700, 60, 0.06}, t0 + 400 * day};
    // Same ratings; the host comes back after 400 days, the guest played today.
    const PairResult after = rateMatch(settled, other, 1.0, t0 + 400 * day);
    // The returning player is less certain, so the win moves it further.
    EXPECT_GT(after.host.rating - 1700, 1700 - after.guest.rating + 1.0);
    EXPECT_GT(after.host.deviation, after.guest.deviation + 10.0);
    // Without the pause both move alike.
    const PairResult even = rateMatch(other, other, 1.0, t0 + 400 * day);
    EXPECT_NEAR(even.host.rating - 1700, 1700 - even.guest.rating, 1e-9);
}

// Each case must come out inside every bound on both sides, whether the stored values are extreme,
// NaN, infinite, zero or negative.
TEST(MatchRating, VeryLongPausesAndBrokenStoredValuesStayWithinBounds) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        const char* what;
        Standing host, guest;
        double hostScore;
    };
    const Case cases[] = {
        {"a very long pause at the deviation's ceiling", {{1500, 350, 0.06}, 1}, {{1500, 350, 0.06}, 0}, 1.0},
        {"a very long pause from the floor",
         {{2400, kMinDeviation, 0.06}, 1},
         {{800, kMinDeviation, 0.06}, t0},
         0.0},
        {"both at the floor, far apart",
         {{kMaxRating, kMinDeviation, kMinVolatility}, t0},
         {{kMinRating, kMinDeviation, kMaxVolatility}, t0},
         0.0},
        {"NaN everywhere", {{nan, nan, nan}, t0}, {{nan, nan, nan}, t0}, 1.0},
        {"infinities", {{inf, -inf, inf}, t0}, {{-inf, inf, -inf}, t0}, 0.5},
        {"zero deviation and volatility", {{1500, 0, 0}, t0}, {{1500, 0, 0}, t0}, 1.0},
        {"negative deviation", {{1500, -100, -0.06}, t0}, {{1500, 350, 0.06}, t0}, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A million periods after t0, well past the 365000 that already reach kMaxIdlePeriods, so
        // any side whose last time is not 0 is widened by the largest count.
        const PairResult r = rateMatch(k.host, k.guest, k.hostScore, t0 + 1000000 * day);
        expectSound(r.host);
        expectSound(r.guest);
    }
}

// Sound values pass through unchanged. A non-finite field takes the fallback's value: NaN rating
// becomes 1600 and infinite deviation becomes 200. A finite field out of range is clamped:
// volatility 5.0 becomes kMaxVolatility.
TEST(MatchRating, BoundedKeepsSoundValuesAndReplacesBrokenOnes) {
    const Rating fallback{1600, 200, 0.07};
    const Rating sound{1234.5, 123.4, 0.065};
    const Rating same = bounded(sound, fallback);
    EXPECT_EQ(same.rating, sound.rating);
    EXPECT_EQ(same.deviation, sound.deviation);
    EXPECT_EQ(same.volatility, sound.volatility);
    const Rating fixed =
        bounded(Rating{std::nan(""), std::numeric_limits<double>::infinity(), 5.0}, fallback);
    EXPECT_EQ(fixed.rating, 1600);
    EXPECT_EQ(fixed.deviation, 200) << "not finite: the fallback's";
    EXPECT_EQ(fixed.volatility, kMaxVolatility);
}
