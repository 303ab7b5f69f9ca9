/*
 * Tests the proxy's delay line: sampled delays stay within delay plus or minus jitter and never go
 * below zero, delivery times never run earlier than an earlier packet's or than the packet's own
 * arrival, and one seed always gives the same sample sequence.
 */
#include "delayline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Clock = DelayLine::Clock;
using std::chrono::milliseconds;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(DelayLine, SamplesStayWithinTheJitterAndNeverBelowZero) {
    struct Case {
        double delay, jitter, low, high;
    };
    // Ranges are the delay plus or minus the jitter: 150±40 spans 110 to 190, while 10±50 is cut
    // off at 0 below, so it spans 0 to 60.
    for (const Case& c : {Case{100, 0, 100, 100}, Case{150, 40, 110, 190}, Case{10, 50, 0, 60}}) {
        std::mt19937_64 rng(1);
        DelayLine line({c.delay, c.jitter}, rng);
        double least = 1e9, most = -1;
        for (int i = 0; i < 2000; ++i) {
            const double d = ms(line.sample());
            least = std::min(least, d);
            most = std::max(most, d);
        }
        EXPECT_GE(least, c.low - 1e-6) << c.delay << "+-" << c.jitter;
        EXPECT_LE(most, c.high + 1e-6) << c.delay << "+-" << c.jitter;
        // Over 2000 samples, the spread between least and most must exceed one jitter width, not
        // just be nonzero.
        if (c.jitter > 0) {
            EXPECT_GT(most - least, c.jitter) << "the jitter should spread the samples";
        }
    }
}

TEST(DelayLine, DeliveriesKeepTheirOrderWhateverTheJitter) {
    std::mt19937_64 rng(5);
    DelayLine line({100, 100}, rng);
    const Clock::time_point start = Clock::now();
    Clock::time_point previous{};
    for (int i = 0; i < 500; ++i) {
        // Arrivals 1 ms apart under 100 ms of jitter would often swap if each were delayed on its
        // own, so in-order output comes from the line itself.
        const Clock::time_point arrival = start + milliseconds(i); // far closer than the jitter
        const Clock::time_point due = line.deliveryFor(arrival);
        EXPECT_GE(due, previous);
        EXPECT_GE(due, arrival);
        previous = due;
    }
}

TEST(DelayLine, OneSeedGivesOneSequence) {
    auto run = [](uint64_t seed) {
        std::mt19937_64 rng(seed);
        DelayLine line({50, 20}, rng);
        std::vector<Clock::rep> out;
        for (int i = 0; i < 20; ++i)
            out.push_back(line.sample().count());
        return out;
    };
    EXPECT_EQ(run(9), run(9));
    EXPECT_NE(run(9), run(10));
}

} // namespace
