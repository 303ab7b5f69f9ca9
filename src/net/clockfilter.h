// The offset between a client's clock and the server's, from probes over the
// game's own connection (clock extension: a browser has no UDP for SNTP).
// Each probe gives NTP's four timestamps; a line's queues make most of them
// late one way or the other, so the offset of the probe with the shortest
// round trip among the last few is the one believed, as NTP's clock filter
// does.
#pragma once

#include <cstddef>
#include <vector>

class ClockFilter {
public:
    // The probes a reading is chosen from.
    static constexpr std::size_t kWindow = 8;

    struct Sample {
        double offset = 0; // server clock minus client clock, seconds
        double delay = 0;  // the round trip less the server's own time
    };

    // t1 and t4: the probe's sending and the reading's arrival on the
    // client's clock; t2 and t3: the server's receipt and answer on its
    // clock. False (nothing kept) for times that cannot be: not in order, or
    // not numbers.
    bool add(double t1, double t2, double t3, double t4);

    // The sample with the shortest round trip of the last kWindow; the
    // offset is 0 and the delay infinite before any.
    Sample best() const;
    std::size_t count() const { return samples_.size(); }

private:
    std::vector<Sample> samples_; // the last kWindow, oldest first
};
