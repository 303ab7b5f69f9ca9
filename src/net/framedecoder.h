// Cuts a byte stream into packets: u32 size (4 + payload length) and u32 opcode,
// both big-endian, then the payload.
//
// Pure: it owns no socket. The receive thread lets the stream fill target() and
// commits what arrived; an event loop that receives chunks of any size feeds
// them. A size field below 4 or a payload above the cap given at construction
// stops the decoder: the stream cannot be trusted after that and the caller
// closes the connection. The payload storage is taken only after the cap check
// and is exactly the announced length.
#pragma once

#include "net/worldpacket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameDecoder {
public:
    enum class Result {
        NeedMore, // the current frame is not complete yet
        Packet,   // a frame is complete: takePacket()
        TooBig,   // payload length above the cap
        TooSmall, // size field below 4
    };

    static constexpr size_t headerBytes = 8;

    explicit FrameDecoder(uint32_t maxPayload);

    // Where the next bytes of the stream go and how many the current part (the
    // header or the payload) still lacks: at least 1 until the decoder fails.
    uint8_t* target();
    size_t missing() const;
    // n bytes were written at target(); more than missing() is a caller error
    // and is cut to missing().
    Result commit(size_t n);

    // Takes bytes from [data, data + n) up to the end of the first complete
    // frame or the first error, and advances data and n past what it took.
    // Call again while n > 0 (after taking the packet).
    Result feed(const uint8_t*& data, size_t& n);

    // The frame that the last Packet result completed; null if none.
    std::unique_ptr<WorldPacket> takePacket() { return std::move(ready_); }
    // A packet taken and done with: a small one serves the next frame of
    // this thread, so that a stream of small messages takes no memory each.
    static void recycle(std::unique_ptr<WorldPacket> packet);

    // The last header, for log lines about a refused frame.
    uint32_t headerSize() const { return size_; }
    uint32_t headerOpcode() const { return opcode_; }
    // size - 4 in unsigned arithmetic, as the refusal line reports it.
    uint32_t payloadLength() const { return size_ - 4u; }

    bool failed() const { return failed_; }
    // Some bytes of a frame have arrived but not all.
    bool midFrame() const { return packet_ != nullptr || filled_ > 0; }
    uint32_t maxPayload() const { return maxPayload_; }

    // Back to waiting for a header; drops any partial frame and the failure.
    void reset();

private:
    Result headerDone();

    const uint32_t maxPayload_;
    uint8_t header_[headerBytes] = {};
    size_t filled_ = 0;                   // bytes of the current part received
    std::unique_ptr<WorldPacket> packet_; // payload being received
    std::unique_ptr<WorldPacket> ready_;  // last complete frame
    uint32_t size_ = 0;
    uint32_t opcode_ = 0;
    bool failed_ = false;
    Result failure_ = Result::NeedMore;
};

// The frame of a packet, appended to out: what the decoder cuts back out.
void appendFrame(const WorldPacket& packet, std::vector<uint8_t>& out);
