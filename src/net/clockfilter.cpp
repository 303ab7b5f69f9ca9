#include "net/clockfilter.h"

#include <cmath>
#include <limits>

bool ClockFilter::add(double t1, double t2, double t3, double t4) {
    if (!std::isfinite(t1) || !std::isfinite(t2) || !std::isfinite(t3) || !std::isfinite(t4) || t4 < t1 ||
        t3 < t2)
        return false;
    Sample s;
    s.offset = ((t2 - t1) + (t3 - t4)) / 2.0;
    // The server's own time cannot be longer than the whole round trip; if the
    // clocks say so, one of them stepped.
    s.delay = (t4 - t1) - (t3 - t2);
    if (s.delay < 0)
        return false;
    if (samples_.size() == kWindow)
        samples_.erase(samples_.begin());
    samples_.push_back(s);
    return true;
}

ClockFilter::Sample ClockFilter::best() const {
    Sample b;
    b.delay = std::numeric_limits<double>::infinity();
    for (const Sample& s : samples_)
        if (s.delay < b.delay)
            b = s;
    return b;
}
