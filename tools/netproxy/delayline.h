// When a chunk read on one side is due on the other.
#pragma once

#include <chrono>
#include <random>

#include "proxyoptions.h"

class DelayLine {
public:
    using Clock = std::chrono::steady_clock;

    // rng is shared by the lines of one proxy so that one seed fixes them all.
    DelayLine(const DelayProfile& profile, std::mt19937_64& rng) : profile_(profile), rng_(&rng) {}

    // The delay plus a uniform jitter, never below zero.
    Clock::duration sample();
    // For a stream: arrival plus a sample, but never before the previous chunk
    // of this line, so that the order stays as TCP delivered it.
    Clock::time_point deliveryFor(Clock::time_point arrival);

private:
    DelayProfile profile_;
    std::mt19937_64* rng_;
    Clock::time_point last_{};
};
