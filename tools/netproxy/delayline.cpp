/*
 * Gives each chunk a jittered delay and keeps the due times of one line from going backwards.
 */
#include "delayline.h"

#include <algorithm>

DelayLine::Clock::duration DelayLine::sample() {
    double ms = profile_.delayMs;
    if (profile_.jitterMs > 0) {
        std::uniform_real_distribution<double> jitter(-profile_.jitterMs, profile_.jitterMs);
        ms += jitter(*rng_);
    }
    // With 10 ± 15 ms, any draw below zero becomes zero.
    ms = std::max(ms, 0.0);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

DelayLine::Clock::time_point DelayLine::deliveryFor(Clock::time_point arrival) {
    last_ = std::max(last_, arrival + sample());
    return last_;
}
