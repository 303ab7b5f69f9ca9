// Rate limits of one connection or player, on a caller-given clock (seconds)
// so that tests need no sleeps.
#pragma once

#include <cstddef>
#include <deque>

// Token bucket: `rate` tokens a second, at most `burst` saved up.
class TokenBucket {
public:
    TokenBucket(double rate, double burst) : rate_(rate), burst_(burst), tokens_(burst) {}

    // Takes one token when there is one.
    bool take(double now) {
        if (now > last_) {
            tokens_ += (now - last_) * rate_;
            if (tokens_ > burst_)
                tokens_ = burst_;
            last_ = now;
        }
        if (tokens_ < 1.0)
            return false;
        tokens_ -= 1.0;
        return true;
    }

private:
    double rate_;
    double burst_;
    double tokens_;
    double last_ = 0.0;
};

// At most `count` events in any `window` seconds.
class WindowLimit {
public:
    WindowLimit(size_t count, double window) : count_(count), window_(window) {}

    bool take(double now) {
        while (!times_.empty() && now - times_.front() >= window_)
            times_.pop_front();
        if (times_.size() >= count_)
            return false;
        times_.push_back(now);
        return true;
    }

private:
    size_t count_;
    double window_;
    std::deque<double> times_;
};
