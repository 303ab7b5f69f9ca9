/*
 * Keeps two byte buffers per connection. add appends framed packets to the queue, and startWrite
 * swaps the queue into the in-flight batch. written or sent then releases the bytes, and any
 * emptied buffer larger than keptBuffer gives back its memory.
 */
#include "server/outbox.h"

#include "net/framedecoder.h"

bool Outbox::add(const WorldPacket& packet) {
    // The limit counts both buffers, plus the new frame's header and payload.
    if (queued_.size() + inFlight_.size() + FrameDecoder::headerBytes + packet.size() > highWater_)
        return false;
    appendFrame(packet, queued_);
    return true;
}

void Outbox::sent(std::size_t n) {
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
    if (queued_.empty())
        trim(queued_);
}

const std::vector<uint8_t>& Outbox::startWrite() {
    inFlight_.swap(queued_);
    queued_.clear();
    writing_ = true;
    return inFlight_;
}

void Outbox::written() {
    writing_ = false;
    inFlight_.clear();
    trim(inFlight_);
}

void Outbox::clear() {
    queued_.clear();
    trim(queued_);
}

void Outbox::trim(std::vector<uint8_t>& bytes) {
    if (bytes.empty() && bytes.capacity() > keptBuffer)
        std::vector<uint8_t>().swap(bytes);
}
