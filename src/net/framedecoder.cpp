/*
 * Runs a two-part state machine: while packet_ is null, bytes fill the 8-byte header_, and when it
 * is complete headerDone() checks the size field and takes a payload packet of exactly that
 * length. That packet fills until complete and then moves to ready_. The in-place path (target(),
 * missing(), commit()) and feed() advance the same filled_ counter, because feed() copies and then
 * calls commit(). A thread-local spare packet serves the next frame's payload.
 */
#include "net/framedecoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {
// Larger ones are let go: an idle connection's last big message must not stay.
constexpr size_t kRecycledBytes = 4096;
// Each thread has its own slot, holding at most one packet; each recycle() replaces whatever was
// there.
thread_local std::unique_ptr<WorldPacket> spare;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
} // namespace

FrameDecoder::FrameDecoder(uint32_t maxPayload) : maxPayload_(maxPayload) {}

uint8_t* FrameDecoder::target() {
    if (failed_)
        return nullptr;
    if (packet_)
        return packet_->contents() + filled_;
    return header_ + filled_;
}

size_t FrameDecoder::missing() const {
    if (failed_)
        return 0;
    if (packet_)
        return packet_->size() - filled_;
    return headerBytes - filled_;
}

FrameDecoder::Result FrameDecoder::commit(size_t n) {
    if (failed_)
        return failure_;
    assert(n <= missing());
    // When asserts are compiled out, this clamp keeps filled_ from running past the end of the
    // current part.
    n = std::min(n, missing());
    filled_ += n;
    if (missing() > 0)
        return Result::NeedMore;
    if (!packet_)
        return headerDone();
    ready_ = std::move(packet_);
    // Starting filled_ again at 0 with packet_ now null sends the next bytes to a fresh header.
    filled_ = 0;
    return Result::Packet;
}

FrameDecoder::Result FrameDecoder::headerDone() {
    size_ = bigEndian32(header_);
    opcode_ = bigEndian32(header_ + 4);
    filled_ = 0;
    // The size field counts the 4 opcode bytes too, so the payload is size_ - 4, and testing size_
    // < 4 first keeps that subtraction from wrapping. For example, size_ 4 gives an empty payload,
    // and with a cap of 1000, size_ 1005 is refused as TooBig.
    if (size_ < 4 || size_ - 4u > maxPayload_) {
        failed_ = true;
        failure_ = size_ < 4 ? Result::TooSmall : Result::TooBig;
        return failure_;
    }
    std::unique_ptr<WorldPacket> packet = std::move(spare);
    if (packet) {
        packet->clear();
        packet->setOpcode(opcode_);
    } else {
        packet = std::make_unique<WorldPacket>(opcode_);
    }
    uint32_t length = size_ - 4u;
    // An empty payload completes at once, and packet_ stays null so the following bytes go to the
    // next header.
    if (length == 0) {
        ready_ = std::move(packet);
        return Result::Packet;
    }
    packet->resize(length);
    packet_ = std::move(packet);
    return Result::NeedMore;
}

FrameDecoder::Result FrameDecoder::feed(const uint8_t*& data, size_t& n) {
    if (failed_)
        return failure_;
    while (n > 0) {
        // failed_ is false inside this loop, so missing() is at least 1 and each pass consumes
        // bytes.
        size_t take = std::min(n, missing());
        std::memcpy(target(), data, take);
        data += take;
        n -= take;
        Result r = commit(take);
        if (r != Result::NeedMore)
            return r;
    }
    return Result::NeedMore;
}

void FrameDecoder::recycle(std::unique_ptr<WorldPacket> packet) {
    if (packet && packet->size() <= kRecycledBytes)
        spare = std::move(packet);
}

void FrameDecoder::reset() {
    filled_ = 0;
    packet_.reset();
    ready_.reset();
    failed_ = false;
    failure_ = Result::NeedMore;
}

void appendFrame(const WorldPacket& packet, std::vector<uint8_t>& out) {
    const uint32_t size = static_cast<uint32_t>(packet.size() + 4), op = packet.getOpcode();
    out.insert(out.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                           uint8_t(op >> 24), uint8_t(op >> 16), uint8_t(op >> 8), uint8_t(op)});
    if (packet.size())
        out.insert(out.end(), packet.contents(), packet.contents() + packet.size());
}
