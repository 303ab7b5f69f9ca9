// The bytes a player's connection owes it: the frames its handlers queued and
// the batch on its way. A connection writes one batch at a time, so what the
// handlers ready now send goes out together; a peer that does not read is cut
// off once what it owes would pass the high-water mark. An idle player keeps
// no buffer from a burst (10,000 of them would hold tens of megabytes); a
// relay's few frames fit what is kept.
#pragma once

#include "net/worldpacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Outbox {
public:
    static constexpr std::size_t keptBuffer = 1024;

    explicit Outbox(std::size_t highWater) : highWater_(highWater) {}

    // Frames the packet behind the others; false (nothing queued) when that
    // would pass the high-water mark.
    bool add(const WorldPacket& packet);
    bool pending() const { return !queued_.empty(); }
    bool writing() const { return writing_; }

    // The queued bytes, for a write tried at once; sent(n) drops what it took.
    const std::vector<uint8_t>& queued() const { return queued_; }
    void sent(std::size_t n);
    // The queued bytes become the batch in flight, until written().
    const std::vector<uint8_t>& startWrite();
    void written();
    // The line broke: nothing more goes.
    void clear();

private:
    static void trim(std::vector<uint8_t>& bytes);

    std::size_t highWater_;
    std::vector<uint8_t> queued_;   // waiting for the next write
    std::vector<uint8_t> inFlight_; // being written
    bool writing_ = false;
};
