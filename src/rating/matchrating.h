// One rated match as the server stores it: both players' ratings widened by
// the rating periods each sat out since its last rated match, then the game,
// then kept within bounds so that nothing stored is ever NaN or infinite.
#pragma once

#include "rating/glicko2.h"

#include <cstdint>

namespace rating {

// A rating period: a day. A player idle for n whole days has its deviation
// widened n times before the game (Glicko2::idle).
constexpr int64_t kRatingPeriodMs = 86400000;
// More idle periods than this widen nothing more (the deviation is at its
// ceiling long before).
constexpr int kMaxIdlePeriods = 100000;

// Bounds of a stored rating.
constexpr double kMinRating = 0.0, kMaxRating = 5000.0;
constexpr double kMinDeviation = 30.0, kMaxDeviation = 350.0;
constexpr double kMinVolatility = 0.01, kMaxVolatility = 0.3;

struct Standing {
    Rating rating;
    int64_t ratedMs = 0; // the end of its last rated match (ms since 1970); 0: never rated
};

// Whole periods from lastMs to nowMs: 0 for a player never rated, or a clock
// that went back; at most kMaxIdlePeriods.
int idlePeriods(int64_t lastMs, int64_t nowMs);

// r within the bounds; any value that is not finite is taken from fallback
// (itself assumed sound).
Rating bounded(const Rating& r, const Rating& fallback);

// Both players after a game that ended at nowMs; hostScore 1, 0.5 or 0.
PairResult rateMatch(const Standing& host, const Standing& guest, double hostScore, int64_t nowMs,
                     const Glicko2& system = Glicko2());

} // namespace rating
