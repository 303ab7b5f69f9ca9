/*
 * Tests a decoder that turns a byte stream of frames into packets. Each frame is a four-byte
 * big-endian size that counts the opcode and payload, then a four-byte big-endian opcode, then the
 * payload. Bytes reach the decoder in one of two ways: feed, which takes a pointer and a length
 * and advances them, or writing into target() and calling commit. The helpers build frames and
 * push a stream through feed in chunks of chosen sizes. The tests check that any split gives the
 * same packets, that the size cap counts the payload and includes its bound, and that a bad header
 * leaves the decoder failed until reset.
 */
#include "net/framedecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes size and opcode as four bytes each, high byte first (shifts 24, 16, 8, 0), then the
// payload. The size is taken as given, so a test can write a header that disagrees with its
// payload.
std::vector<uint8_t> frame(uint32_t size, uint32_t opcode, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f;
    for (uint32_t v : {size, opcode})
        for (int s = 24; s >= 0; s -= 8)
            f.push_back(uint8_t(v >> s));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// A well-formed frame: the size counts the four opcode bytes plus the payload, so three payload
// bytes give size 7 and an empty payload gives size 4.
std::vector<uint8_t> frame(uint32_t opcode, const std::vector<uint8_t>& payload) {
    return frame(uint32_t(payload.size() + 4), opcode, payload);
}

// Compared by opcode and bytes, so whole vectors of decoded packets can be checked with one
// EXPECT_EQ.
struct Decoded {
    uint32_t opcode;
    std::vector<uint8_t> payload;
    bool operator==(const Decoded& o) const { return opcode == o.opcode && payload == o.payload; }
};

// Feeds the stream in chunks of the given sizes (the last size repeats) and
// collects the packets; stops at the first error.
std::vector<Decoded> feedAll(FrameDecoder& d, const std::vector<uint8_t>& stream, std::vector<size_t> chunks,
                             FrameDecoder::Result* last = nullptr) {
    std::vector<Decoded> out;
    size_t pos = 0, k = 0;
    // Starts as NeedMore, so an empty stream reports NeedMore through last.
    FrameDecoder::Result r = FrameDecoder::Result::NeedMore;
    while (pos < stream.size()) {
        // The k-th chunk size, or the list's last size once k runs past it, clamped to what is
        // left. For example, chunks {5, 100} on 30 bytes give 5 and then 25.
        size_t len = std::min(chunks[std::min(k++, chunks.size() - 1)], stream.size() - pos);
        const uint8_t* data = stream.data() + pos;
        size_t n = len;
        // feed lowers n and advances data by what it took. It can return Packet with bytes of the
        // chunk still unread, so it is called again on the rest until the chunk is used up.
        while (n > 0) {
            size_t before = n;
            r = d.feed(data, n);
            if (r == FrameDecoder::Result::Packet) {
                // Each packet is taken as soon as it is reported, before the next feed.
                auto p = d.takePacket();
                out.push_back(
                    {p->getOpcode(), std::vector<uint8_t>(p->contents(), p->contents() + p->size())});
            } else if (r != FrameDecoder::Result::NeedMore) {
                if (last)
                    *last = r;
                return out;
            }
            // A call that neither took bytes nor produced a packet would keep this loop from
            // ending, so such a call is flagged.
            EXPECT_TRUE(n < before || r == FrameDecoder::Result::Packet) << "no progress";
        }
        pos += len;
    }
    if (last)
        *last = r;
    return out;
}

TEST(FrameDecoder, SplitAnywhereGivesTheSamePackets) {
    std::vector<uint8_t> stream;
    // The payloads include an empty one and one of 300 bytes, so frames end inside chunks and
    // straddle them.
    std::vector<Decoded> expected = {
        {6, {0, 0, 0, 1, 'x'}}, {41, {}}, {34, std::vector<uint8_t>(300, 0xAB)}, {3, {7}}};
    for (const Decoded& e : expected) {
        auto f = frame(e.opcode, e.payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // The sizes 7, 8 and 9 sit around the eight-byte header, and the last size feeds the whole
    // stream at once.
    for (size_t chunk :
         {size_t(1), size_t(2), size_t(3), size_t(7), size_t(8), size_t(9), size_t(100), stream.size()}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        FrameDecoder d(4096);
        EXPECT_EQ(feedAll(d, stream, {chunk}), expected);
        // After the whole stream the decoder is between frames, not part way into a header or
        // payload.
        EXPECT_FALSE(d.midFrame());
    }
    // Every two-piece split of the stream.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameDecoder d(4096);
        // A cut at 0 is fed as the whole stream in one piece. Otherwise the first piece is cut
        // bytes and the second piece is the rest.
        EXPECT_EQ(feedAll(d, stream, {cut == 0 ? stream.size() : cut, stream.size()}), expected)
            << "cut at " << cut;
    }
}

TEST(FrameDecoder, TargetAndCommitFollowTheHeaderAndPayload) {
    FrameDecoder d(100);
    // A fresh decoder wants exactly the eight header bytes.
    EXPECT_EQ(d.missing(), 8u);
    auto f = frame(9, {1, 2, 3});
    // The target/commit path: the caller copies into the decoder's own storage and then reports
    // the count. Here the header is split 3 + 5.
    std::memcpy(d.target(), f.data(), 3);
    EXPECT_EQ(d.commit(3), FrameDecoder::Result::NeedMore);
    EXPECT_TRUE(d.midFrame());
    EXPECT_EQ(d.missing(), 5u);
    std::memcpy(d.target(), f.data() + 3, 5);
    EXPECT_EQ(d.commit(5), FrameDecoder::Result::NeedMore);
    // Once the header is complete, missing is the payload length: the size 7 minus the 4 opcode
    // bytes.
    EXPECT_EQ(d.missing(), 3u) << "now the payload";
    std::memcpy(d.target(), f.data() + 8, 3);
    EXPECT_EQ(d.commit(3), FrameDecoder::Result::Packet);
    auto p = d.takePacket();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), 9u);
    EXPECT_EQ(p->size(), 3u);
    // Taking the packet returns the decoder to reading a header, and a second take finds nothing.
    EXPECT_EQ(d.missing(), 8u) << "back to a header";
    EXPECT_FALSE(d.takePacket());
}

TEST(FrameDecoder, SizeFourIsAnEmptyPacketAtOnce) {
    FrameDecoder d(100);
    // Size 4 announces an empty payload, so the packet is ready as soon as the header is
    // committed.
    auto f = frame(4, 25, {});
    std::memcpy(d.target(), f.data(), 8);
    EXPECT_EQ(d.commit(8), FrameDecoder::Result::Packet);
    auto p = d.takePacket();
    EXPECT_EQ(p->getOpcode(), 25u);
    EXPECT_EQ(p->size(), 0u);
}

TEST(FrameDecoder, PayloadCapIsInclusive) {
    struct Case {
        uint32_t cap;
        uint32_t size;
        FrameDecoder::Result result;
    };
    // The cap is compared with size minus 4. With cap 1000000, size 1000004 has a payload of
    // exactly 1000000 and is accepted, while 1000005 is refused. Sizes below 4 cannot hold the
    // opcode and are TooSmall.
    const Case cases[] = {
        {1000000, 1000004, FrameDecoder::Result::NeedMore}, // accepted: waits for the payload
        {1000000, 1000005, FrameDecoder::Result::TooBig},   {4096, 4100, FrameDecoder::Result::NeedMore},
        {4096, 4101, FrameDecoder::Result::TooBig},         {4096, 0xFFFFFFFF, FrameDecoder::Result::TooBig},
        {4096, 3, FrameDecoder::Result::TooSmall},          {4096, 0, FrameDecoder::Result::TooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cap " + std::to_string(c.cap) + " size " + std::to_string(c.size));
        FrameDecoder d(c.cap);
        auto f = frame(c.size, 21, {});
        const uint8_t* data = f.data();
        size_t n = f.size();
        // Only the header is fed. Every case takes all eight bytes, because the size is judged
        // once the header is complete.
        EXPECT_EQ(d.feed(data, n), c.result);
        EXPECT_EQ(n, 0u);
        if (c.result == FrameDecoder::Result::NeedMore) {
            EXPECT_EQ(d.missing(), c.size - 4u) << "storage for exactly the announced payload";
        } else {
            // A failed decoder keeps the bad header's fields for the caller to report, wants no
            // more bytes and offers no storage.
            EXPECT_TRUE(d.failed());
            EXPECT_EQ(d.headerSize(), c.size);
            EXPECT_EQ(d.headerOpcode(), 21u);
            EXPECT_EQ(d.missing(), 0u);
            EXPECT_EQ(d.target(), nullptr);
        }
    }
}

TEST(FrameDecoder, StaysFailedUntilReset) {
    FrameDecoder d(10);
    auto bad = frame(100, 1, {});
    auto good = frame(6, {1, 2});
    std::vector<uint8_t> stream = bad;
    stream.insert(stream.end(), good.begin(), good.end());
    const uint8_t* data = stream.data();
    size_t n = stream.size();
    EXPECT_EQ(d.feed(data, n), FrameDecoder::Result::TooBig);
    // The decoder stops at the bad header's end. The good frame behind it stays in the caller's
    // buffer.
    EXPECT_EQ(n, good.size()) << "nothing after the bad header is taken";
    // Further feeds and commits keep returning the same failure and take nothing.
    EXPECT_EQ(d.feed(data, n), FrameDecoder::Result::TooBig);
    EXPECT_EQ(n, good.size());
    EXPECT_EQ(d.commit(1), FrameDecoder::Result::TooBig);
    // After reset, the bytes left unread decode as the next frame.
    d.reset();
    EXPECT_EQ(d.feed(data, n), FrameDecoder::Result::Packet);
    EXPECT_EQ(d.takePacket()->getOpcode(), 6u);
}

TEST(FrameDecoder, ManyFramesInOneChunkComeOutOneByOne) {
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < 100; ++i) {
        // Opcodes run 0 to 41 and payloads 0 to 4 bytes. All hundred frames go in one chunk, and
        // feedAll must take them out one at a time.
        auto f = frame(i % 42, std::vector<uint8_t>(i % 5, uint8_t(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    FrameDecoder d(4096);
    auto packets = feedAll(d, stream, {stream.size()});
    ASSERT_EQ(packets.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(packets[i].opcode, i % 42);
        EXPECT_EQ(packets[i].payload, std::vector<uint8_t>(i % 5, uint8_t(i)));
    }
}

} // namespace
