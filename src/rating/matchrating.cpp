/*
 * Prepares both players' stored ratings for one match and rates it. Each rating is clamped and
 * then widened by its idle days through Glicko2::idle. It is clamped again before rateGame runs,
 * and rateGame's results are clamped with the pre-game rating as their fallback.
 */
#include "rating/matchrating.h"

#include <algorithm>
#include <cmath>

namespace rating {
namespace {
// A value that is not finite takes the fallback, or lo when the fallback is not finite either, and
// is then clamped: for a rating, NaN with fallback 1500 gives 1500, and 7000 gives 5000.
double within(double v, double lo, double hi, double fallback) {
    if (!std::isfinite(v))
        v = fallback;
    if (!std::isfinite(v))
        v = lo;
    return std::min(std::max(v, lo), hi);
}
} // namespace

int idlePeriods(int64_t lastMs, int64_t nowMs) {
    if (lastMs <= 0 || nowMs <= lastMs)
        return 0;
    // Both are ms since 1970 read from a database: the difference fits.
    const int64_t periods = (nowMs - lastMs) / kRatingPeriodMs;
    // Only whole days count: 3.5 days idle give 3 periods.
    return static_cast<int>(std::min<int64_t>(periods, kMaxIdlePeriods));
}

Rating bounded(const Rating& r, const Rating& fallback) {
    Rating out;
    out.rating = within(r.rating, kMinRating, kMaxRating, fallback.rating);
    out.deviation = within(r.deviation, kMinDeviation, kMaxDeviation, fallback.deviation);
    out.volatility = within(r.volatility, kMinVolatility, kMaxVolatility, fallback.volatility);
    return out;
}

PairResult rateMatch(const Standing& host, const Standing& guest, double hostScore, int64_t nowMs,
                     const Glicko2& system) {
    const Rating start;
    // What comes out of the database is checked like anything else.
    const Rating h =
        bounded(system.idle(bounded(host.rating, start), idlePeriods(host.ratedMs, nowMs)), start);
    const Rating g =
        bounded(system.idle(bounded(guest.rating, start), idlePeriods(guest.ratedMs, nowMs)), start);
    PairResult r = rateGame(system, h, g, hostScore);
    r.host = bounded(r.host, h);
    r.guest = bounded(r.guest, g);
    return r;
}

} // namespace rating
