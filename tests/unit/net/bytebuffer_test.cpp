/*
 * Tests that pin ByteBuffer's wire format and its failure rules. Numbers go out big-endian, a
 * two-component vector writes y before x, and a string carries a four-byte length before its
 * bytes. A read past the end returns zero, leaves the read position where it was, sets a failed
 * flag that stays set, and logs one line. Count checks and appends beyond maxSize fail the same
 * way. LogCapture collects log output so the exact error text can be matched; the last tests cover
 * WorldPacket copies, empty packets and resize().
 */
#include "net/bytebuffer.h"
#include "net/worldpacket.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Copies size() bytes starting at contents(). An empty buffer may have a null contents(), and null
// plus zero still gives an empty vector.
std::vector<uint8_t> bytes(const ByteBuffer& b) {
    return std::vector<uint8_t>(b.contents(), b.contents() + b.size());
}

// Builds a buffer from raw bytes with the read position at the start, so tests can feed hand-made
// wire data.
ByteBuffer fromBytes(const std::vector<uint8_t>& v) {
    ByteBuffer b;
    b.append(v.data(), v.size());
    return b;
}

TEST(ByteBuffer, WireFormOfEveryType) {
    struct Case {
        const char* what;
        void (*put)(ByteBuffer&);
        std::vector<uint8_t> wire;
    };
    const Case cases[] = {
        {"u8", [](ByteBuffer& b) { b << uint8_t(0xAB); }, {0xAB}},
        {"u32 1", [](ByteBuffer& b) { b << uint32_t(1); }, {0, 0, 0, 1}},
        {"u32", [](ByteBuffer& b) { b << uint32_t(0x01020304); }, {1, 2, 3, 4}},
        {"i32 -2", [](ByteBuffer& b) { b << int32_t(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"u64", [](ByteBuffer& b) { b << uint64_t(0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"double 1.0", [](ByteBuffer& b) { b << 1.0; }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"vector (1, 2): y first",
         [](ByteBuffer& b) { b << MyVector2<double>(1.0, 2.0); },
         {0x40, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string abc", [](ByteBuffer& b) { b << std::string("abc"); }, {0, 0, 0, 3, 0x61, 0x62, 0x63}},
        {"empty string", [](ByteBuffer& b) { b << std::string(); }, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer b;
        c.put(b);
        EXPECT_EQ(bytes(b), c.wire);
        // Each write moves wpos to the end, so after a single value wpos() equals size().
        EXPECT_EQ(b.wpos(), b.size());
    }
}

TEST(ByteBuffer, EveryTypeReadsBackWhatWasWritten) {
    ByteBuffer b;
    // The explicit length 17 keeps the embedded NUL. The length prefix must count all 17 bytes,
    // not stop at the NUL.
    const std::string text("zelvik \0 football", 17);
    b << uint8_t(200) << uint32_t(0xDEADBEEF) << int32_t(-123456) << uint64_t(0xFEDCBA9876543210ull) << -0.125
      << MyVector2<double>(3.5, -7.25) << text << std::numeric_limits<double>::infinity() << uint8_t(0);

    uint8_t u8;
    uint32_t u32;
    int32_t i32;
    uint64_t u64;
    double d, inf;
    MyVector2<double> v;
    std::string s;
    // flag starts true, so reading the trailing 0 byte has to set it to false.
    bool flag = true;
    b >> u8 >> u32 >> i32 >> u64 >> d >> v >> s >> inf >> flag;
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u64, 0xFEDCBA9876543210ull);
    EXPECT_EQ(d, -0.125);
    EXPECT_EQ(v.x, 3.5);
    EXPECT_EQ(v.y, -7.25);
    EXPECT_EQ(s, text);
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(b.fullyRead());
}

TEST(ByteBuffer, AnyNonZeroByteReadsAsTrue) {
    ByteBuffer b = fromBytes({0, 1, 0x80, 0xFF});
    bool f[4];
    b >> f[0] >> f[1] >> f[2] >> f[3];
    EXPECT_FALSE(f[0]);
    EXPECT_TRUE(f[1] && f[2] && f[3]);
}

TEST(ByteBuffer, ShortReadAtEveryLengthFailsWithoutTouchingThePosition) {
    // For each type, every buffer shorter than the value fails; the exact width reads.
    struct Case {
        const char* what;
        size_t width;
        void (*read)(ByteBuffer&);
    };
    const Case cases[] = {
        {"u8", 1, [](ByteBuffer& b) { b.read<uint8_t>(); }},
        {"u32", 4, [](ByteBuffer& b) { b.read<uint32_t>(); }},
        {"i32", 4, [](ByteBuffer& b) { b.read<int32_t>(); }},
        {"u64", 8, [](ByteBuffer& b) { b.read<uint64_t>(); }},
        {"double", 8, [](ByteBuffer& b) { b.read<double>(); }},
        {"vector", 16,
         [](ByteBuffer& b) {
             MyVector2<double> v;
             b >> v;
         }},
        {"string of 5", 9,
         [](ByteBuffer& b) {
             std::string s;
             b >> s;
         }},
    };
    for (const Case& c : cases) {
        for (size_t len = 0; len <= c.width; ++len) {
            SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(len) + " bytes");
            std::vector<uint8_t> raw(len, 0);
            // raw[3] = 5 sets the low byte of the big-endian length prefix, so buffers of 4 to 8
            // bytes claim more than they hold. The 9-byte one holds exactly five zero bytes.
            if (len >= 4 && std::string(c.what) == "string of 5")
                raw[3] = 5;
            ByteBuffer b = fromBytes(raw);
            c.read(b);
            if (len < c.width) {
                EXPECT_TRUE(b.failed());
                // At length 0 the read position already equals the size, so fullyRead() must also
                // be false once a read has failed.
                EXPECT_FALSE(b.fullyRead());
            } else {
                EXPECT_TRUE(b.fullyRead());
            }
        }
    }
}

TEST(ByteBuffer, FailedReadLogsTheLineAndReturnsZero) {
    LogCapture log;
    ByteBuffer b = fromBytes({0xAA, 0xBB, 0xCC});
    EXPECT_EQ(b.read<uint32_t>(), 0u);
    EXPECT_TRUE(b.failed());
    EXPECT_EQ(b.rpos(), 0u);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_TRUE(log.contains("ERROR: Attempt get in ByteBuffer (pos: 0 size: 3) value with size: 4"));
    // The flag is sticky: a later read that would fit is not used either.
    EXPECT_EQ(b.read<uint8_t>(), 0u);
    EXPECT_EQ(b.rpos(), 0u);
    EXPECT_EQ(log.count("Attempt get"), 1u) << "one line per malformed packet";
}

TEST(ByteBuffer, ReadAtAPositionLeavesTheReadPosition) {
    ByteBuffer b = fromBytes({0, 0, 0, 7, 0, 0, 0, 9});
    // Reading at an absolute offset returns the second value, 9, without moving the read position.
    EXPECT_EQ(b.read<uint32_t>(4), 9u);
    EXPECT_EQ(b.rpos(), 0u);
    EXPECT_EQ(b.read<uint32_t>(), 7u);
    // A position far past the end (as from the wire) fails without overflow.
    EXPECT_EQ(b.read<uint32_t>(std::numeric_limits<size_t>::max() - 1), 0u);
    EXPECT_TRUE(b.failed());
}

TEST(ByteBuffer, StringLongerThanTheRestFailsBeforeTakingStorage) {
    LogCapture log;
    ByteBuffer b = fromBytes({0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'});
    std::string s = "previous";
    b >> s;
    EXPECT_TRUE(b.failed());
    // The target string is cleared, not left as "previous". The log's pos 4 shows the length
    // prefix itself was consumed before the body failed.
    EXPECT_TRUE(s.empty());
    // The small capacity shows no storage of the announced length was reserved.
    EXPECT_LT(s.capacity(), 1000u);
    EXPECT_TRUE(
        log.contains("ERROR: Attempt get in ByteBuffer (pos: 4 size: 6) value with size: 4294967280"));
}

TEST(ByteBuffer, CountCheckRefusesEntriesThatCannotBeThere) {
    ByteBuffer b = fromBytes(std::vector<uint8_t>(40, 0));
    // fits(count, size) checks count * size against the bytes left: 2 * 20 = 40 fits exactly and 0
    // entries always fit, while 3 * 20 = 60 fails and sets the failed flag.
    EXPECT_TRUE(b.fits(2, 20));
    EXPECT_TRUE(b.fits(0, 20));
    EXPECT_FALSE(b.failed());
    EXPECT_FALSE(b.fits(3, 20));
    EXPECT_TRUE(b.failed());
    ByteBuffer huge = fromBytes({1, 2, 3});
    EXPECT_FALSE(huge.fits(4000000000u, 36)) << "no overflow in count * size";
}

TEST(ByteBuffer, CopyKeepsBytesPositionsAndOpcode) {
    WorldPacket p(34, 16);
    p << uint32_t(5) << uint32_t(6);
    p.read<uint32_t>();
    // The copy takes the opcode, both positions and its own bytes, so reading from either one does
    // not move the other.
    WorldPacket copy(p);
    EXPECT_EQ(copy.getOpcode(), 34u);
    EXPECT_EQ(copy.rpos(), 4u);
    EXPECT_EQ(copy.wpos(), 8u);
    EXPECT_EQ(copy.read<uint32_t>(), 6u);
    EXPECT_EQ(p.read<uint32_t>(), 6u) << "the copy owns its bytes";
}

TEST(ByteBuffer, EmptyPacketHasNoBytes) {
    WorldPacket p(41);
    EXPECT_EQ(p.size(), 0u);
    // A packet with nothing written has no storage yet, so contents() is null; a zero-length
    // append keeps it empty.
    EXPECT_EQ(p.contents(), nullptr);
    EXPECT_TRUE(p.fullyRead());
    p.append("x", 0);
    EXPECT_EQ(p.size(), 0u);
}

TEST(ByteBuffer, ResizeSetsBothPositions) {
    ByteBuffer b;
    b << uint32_t(1);
    b.read<uint8_t>();
    // resize() resets the read position to 0 even after a read, and puts the write position at the
    // new size.
    b.resize(10);
    EXPECT_EQ(b.size(), 10u);
    EXPECT_EQ(b.rpos(), 0u);
    EXPECT_EQ(b.wpos(), 10u);
}

TEST(ByteBuffer, AppendStopsAtTheSizeLimit) {
    LogCapture log;
    ByteBuffer b;
    b.resize(ByteBuffer::maxSize);
    // At maxSize, the append is refused whole: the size stays at the limit and the failed flag is
    // set.
    b << uint32_t(1);
    EXPECT_EQ(b.size(), ByteBuffer::maxSize);
    EXPECT_TRUE(b.failed());
    EXPECT_TRUE(log.contains("ERROR: Attempt put in ByteBuffer"));
}

} // namespace
