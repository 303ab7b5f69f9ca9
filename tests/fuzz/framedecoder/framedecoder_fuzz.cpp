// The frame decoder over a stream cut into pieces of varying size, through both
// of its entry points (feed, and target/commit as the receive thread uses it);
// every complete frame goes on to its payload decoder.
#include "fuzzinput.h"

#include "net/framedecoder.h"
#include "net/messages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t maxPayload = 1 << 16;

void decodePayload(FrameDecoder& decoder) {
    std::unique_ptr<WorldPacket> packet = decoder.takePacket();
    if (!packet)
        std::abort(); // a Packet result must leave a packet
    isWellFormed(*packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the piece sizes, so that frames split at every offset.
    const size_t piece = 1 + data[0] % 23;
    ++data;
    --size;

    FrameDecoder fed(maxPayload);
    const uint8_t* at = data;
    size_t left = size;
    while (left > 0 && !fed.failed()) {
        size_t n = std::min(piece, left);
        const uint8_t* chunk = at;
        at += n;
        left -= n;
        while (n > 0) {
            const FrameDecoder::Result r = fed.feed(chunk, n);
            if (r == FrameDecoder::Result::Packet)
                decodePayload(fed);
            else if (r != FrameDecoder::Result::NeedMore)
                break;
        }
    }

    FrameDecoder committed(maxPayload);
    at = data;
    left = size;
    while (left > 0 && !committed.failed()) {
        const size_t n = std::min({piece, left, committed.missing()});
        std::memcpy(committed.target(), at, n);
        at += n;
        left -= n;
        if (committed.commit(n) == FrameDecoder::Result::Packet)
            decodePayload(committed);
    }
    return 0;
}
