// Glicko-2: the paper's worked example, and the cases players meet.
#include "rating/glicko2.h"

#include <gtest/gtest.h>

#include <cmath>

using rating::Game;
using rating::Glicko2;
using rating::Rating;

TEST(Glicko2, ThePapersWorkedExample) {
    // A 1500 / 200 / 0.06 player beats a 1400 / 30 and loses to a 1550 / 100
    // and a 1700 / 300, with tau 0.5.
    const Glicko2 system;
    const Rating after =
        system.update({1500, 200, 0.06}, {Game{{1400, 30, 0.06}, 1.0}, Game{{1550, 100, 0.06}, 0.0},
                                          Game{{1700, 300, 0.06}, 0.0}});
    // The paper rounds its steps; unrounded the rating is 1464.051.
    EXPECT_NEAR(1464.06, after.rating, 0.015);
    EXPECT_NEAR(151.52, after.deviation, 0.005);
    EXPECT_NEAR(0.05999, after.volatility, 0.00001); // 0.059996, cut to five places there
}

TEST(Glicko2, OneGameBetweenTwoPlayers) {
    struct Case {
        const char* what;
        Rating host, guest;
        double hostScore;
        double hostRating, hostDeviation; // expected, to 0.05
    };
    // Expected figures from an independent implementation of the paper's steps.
    const Case cases[] = {
        // Two new players: the winner's line the bot prints after a first match.
        {"first match, won", {}, {}, 1.0, 1662.31, 290.32},
        {"first match, drawn", {}, {}, 0.5, 1500.00, 290.32},
        {"win against a much stronger player", {1500, 80, 0.06}, {1900, 80, 0.06}, 1.0, 1532.22, 79.97},
        {"draw against a much stronger player", {1500, 80, 0.06}, {1900, 80, 0.06}, 0.5, 1514.38, 79.97},
        {"loss against a much stronger player", {1500, 80, 0.06}, {1900, 80, 0.06}, 0.0, 1496.54, 79.97},
    };
    const Glicko2 system;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = rating::rateGame(system, c.host, c.guest, c.hostScore);
        EXPECT_NEAR(c.hostRating, r.host.rating, 0.05);
        EXPECT_NEAR(c.hostDeviation, r.host.deviation, 0.05);
        // What one gains the other loses, weighted by the deviations: equal
        // deviations move both by the same amount.
        if (c.host.deviation == c.guest.deviation && c.host.rating == c.guest.rating) {
            EXPECT_NEAR(r.host.rating - c.host.rating, c.guest.rating - r.guest.rating, 1e-9);
        }
        // A game always teaches something: both deviations shrink.
        EXPECT_LT(r.host.deviation, c.host.deviation + 1e-9);
        EXPECT_LT(r.guest.deviation, c.guest.deviation + 1e-9);
    }
}

TEST(Glicko2, AnUpsetMovesMoreThanTheExpectedResult) {
    const Glicko2 system;
    const Rating weak{1400, 100, 0.06}, strong{1800, 100, 0.06};
    const double upset = rating::rateGame(system, weak, strong, 1.0).host.rating - weak.rating;
    const double expectedWin = rating::rateGame(system, strong, weak, 1.0).host.rating - strong.rating;
    EXPECT_GT(upset, 4 * expectedWin);
    EXPECT_GT(expectedWin, 0.0);
}

TEST(Glicko2, ALongPauseWidensTheDeviationUpToTheStart) {
    const Glicko2 system;
    const Rating settled{1700, 50, 0.06};
    const Rating month = system.idle(settled, 30);
    const Rating years = system.idle(settled, 100000);
    EXPECT_EQ(settled.rating, month.rating);
    EXPECT_GT(month.deviation, settled.deviation);
    EXPECT_NEAR(std::sqrt(50.0 * 50.0 + 30 * std::pow(0.06 * 173.7178, 2)), month.deviation, 1e-6);
    EXPECT_DOUBLE_EQ(350.0, years.deviation);
    // The same as that many periods without games one by one.
    Rating stepwise = settled;
    for (int i = 0; i < 30; ++i)
        stepwise = system.update(stepwise, {});
    EXPECT_NEAR(month.deviation, stepwise.deviation, 1e-9);
}

TEST(Glicko2, ExtremeRatingsStayFinite) {
    const Glicko2 system;
    const Rating tiny{100, 30, 0.06}, huge{3500, 30, 0.06};
    for (double score : {0.0, 0.5, 1.0}) {
        const auto r = rating::rateGame(system, tiny, huge, score);
        for (const Rating& x : {r.host, r.guest}) {
            EXPECT_TRUE(std::isfinite(x.rating));
            EXPECT_TRUE(std::isfinite(x.deviation));
            EXPECT_TRUE(std::isfinite(x.volatility));
            EXPECT_GT(x.volatility, 0.0);
        }
    }
}
