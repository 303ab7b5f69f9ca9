/*
 * Checks the SNTP wire helpers without any socket: the 48-byte request layout, offset and
 * difference arithmetic on 32.32 fixed-point timestamps, calendar-to-timestamp conversion, reading
 * the system clock, and the checks a packet must pass before a client or responder acts on it.
 * seconds() turns a decimal second count into a timestamp, so expected values can be written as
 * plain numbers. reply() builds a server answer from a real request. The reply checks start from
 * that passing packet and break one field at a time.
 */
#include "net/sntp/sntpwire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Splits s into whole seconds and a fraction scaled by 2^32, so 100.5 becomes {100, 2147483648}.
// Rounding the fraction rather than truncating keeps values like 0.2 within one unit of the exact
// binary value. That keeps the derived offsets inside the 1e-9 tolerance.
SntpTimestamp seconds(double s) {
    double whole = std::floor(s);
    return {uint32_t(whole), uint32_t(std::llround((s - whole) * 4294967296.0))};
}

// 27 is (3 << 3) | 3: version 3, client mode 3 and no leap indicator, packed the same way the
// reply tests write (3 << 3) | 4. The transmit timestamp fills the last eight bytes, big-endian,
// seconds first.
TEST(Sntp, RequestIsFirstByte27ThenZerosThenTransmitTime) {
    auto r = buildSntpRequest({0x01020304, 0x05060708});
    EXPECT_EQ(r[0], 27);
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(r[i], 0) << "byte " << i;
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 40, r.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Sntp, OffsetOfTheFourTimestamps) {
    // By ((T2 − T1) + (T3 − T4)) / 2 the first case is (0.5 + 0.3) / 2 = 0.4, and the second is
    // (−50 + −50.2) / 2 = −50.1.
    EXPECT_NEAR(sntpOffset(seconds(100.0), seconds(100.5), seconds(100.5), seconds(100.2)), 0.4, 1e-9);
    // A local clock ahead of the server gives a negative offset.
    EXPECT_NEAR(sntpOffset(seconds(200.0), seconds(150.0), seconds(150.0), seconds(200.2)), -50.1, 1e-9);
}

TEST(Sntp, DifferenceHasTheSignOfTheOrder) {
    EXPECT_DOUBLE_EQ(sntpDifference(seconds(10.5), seconds(10.25)), 0.25);
    EXPECT_DOUBLE_EQ(sntpDifference(seconds(10.25), seconds(10.5)), -0.25);
    // One fraction unit is 2^-32 s; being a power of two, it can be compared exactly.
    EXPECT_EQ(sntpDifference({0, 1}, {0, 0}), std::ldexp(1.0, -32));
    // The largest seconds field minus zero comes out as a positive 4294967295, so the difference
    // is not wrapped into a signed 32-bit count.
    EXPECT_DOUBLE_EQ(sntpDifference({0xFFFFFFFF, 0}, {0, 0}), 4294967295.0);
}

TEST(Sntp, CalendarConversion) {
    struct Case {
        UtcTime t;
        uint32_t seconds;
        uint32_t fraction;
    };
    // 500 ms maps to half of 2^32. 1 ms is 4294967.296 units, giving 4294967. 1 March 1900 is 31 +
    // 28 = 59 days in. The last case is the final second the 32-bit seconds field holds. There 999
    // ms is 4290672328.7 units, and the expected 4290672329 shows the fraction is rounded, not
    // truncated.
    const Case cases[] = {
        {{1900, 1, 1, 0, 0, 0, 0}, 0, 0},
        {{1900, 1, 1, 0, 0, 0, 500}, 0, 2147483648u},
        {{1900, 1, 1, 0, 0, 1, 1}, 1, 4294967u},
        {{1900, 3, 1, 0, 0, 0, 0}, 59 * 86400u, 0}, // 1900 is not a leap year
        {{1970, 1, 1, 0, 0, 0, 0}, 2208988800u, 0},
        {{2000, 2, 29, 12, 30, 15, 0}, 3160816215u, 0},
        {{2036, 2, 7, 6, 28, 15, 999}, 4294967295u, 4290672329u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t.year) + "-" + std::to_string(c.t.month) + "-" +
                     std::to_string(c.t.day));
        SntpTimestamp ts = toSntpTimestamp(c.t);
        EXPECT_EQ(ts.seconds, c.seconds);
        EXPECT_EQ(ts.fraction, c.fraction);
    }
    // Two fixed points of the day numbering. They lie 36524 days apart: a century of 365-day years
    // plus 24 leap days, since 1900 has none.
    EXPECT_EQ(julianDayNumber(1900, 1, 1), 2415021);
    EXPECT_EQ(julianDayNumber(2000, 1, 1), 2451545);
}

TEST(Sntp, NowIsTheSystemClock) {
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    SntpTimestamp now = sntpNow();
    // Subtracting 2208988800, the 1970 epoch in seconds since 1900, gives Unix seconds comparable
    // with clock_gettime. The 2 s allowance covers scheduling between the two reads.
    double unixSeconds = sntpDifference(now, {2208988800u, 0});
    EXPECT_NEAR(unixSeconds, double(before.tv_sec) + before.tv_nsec * 1e-9, 2.0);
}

// The receive time is always 5000.25, which ReplyChecks compares against. The dereference relies
// on buildSntpReply accepting any request built by buildSntpRequest.
std::array<uint8_t, 48> reply(SntpTimestamp originate, SntpTimestamp transmit) {
    auto request = buildSntpRequest(originate);
    return *buildSntpReply(request.data(), request.size(), seconds(5000.25), transmit);
}

TEST(Sntp, ReplyChecks) {
    const SntpTimestamp sent = seconds(4000.5);
    SntpReply out;

    auto good = reply(sent, seconds(5000.75));
    ASSERT_EQ(parseSntpReply(good.data(), good.size(), sent, out), SntpReplyCheck::Ok);
    EXPECT_EQ(out.mode, 4);
    EXPECT_EQ(out.stratum, 1);
    EXPECT_EQ(out.version, 3);
    EXPECT_EQ(out.originate, sent);
    EXPECT_EQ(out.receive, seconds(5000.25));
    EXPECT_EQ(out.transmit, seconds(5000.75));

    // Every length below 48 counts as too short, and so does a null buffer, which is refused
    // rather than read.
    for (size_t n = 0; n < 48; ++n)
        EXPECT_EQ(parseSntpReply(good.data(), n, sent, out), SntpReplyCheck::TooShort);
    EXPECT_EQ(parseSntpReply(nullptr, 48, sent, out), SntpReplyCheck::TooShort);

    auto zero = reply(sent, {0, 0});
    EXPECT_EQ(parseSntpReply(zero.data(), zero.size(), sent, out), SntpReplyCheck::ZeroTransmit);

    auto client = good;
    client[0] = 27;
    EXPECT_EQ(parseSntpReply(client.data(), client.size(), sent, out), SntpReplyCheck::NotServer);

    auto kod = good;
    // Stratum 0 in byte 1, and leap-indicator bits 0xC0 set in byte 0, both count as an
    // unsynchronised server.
    kod[1] = 0;
    EXPECT_EQ(parseSntpReply(kod.data(), kod.size(), sent, out), SntpReplyCheck::Unsynchronised);
    auto alarm = good;
    alarm[0] |= 0xC0;
    EXPECT_EQ(parseSntpReply(alarm.data(), alarm.size(), sent, out), SntpReplyCheck::Unsynchronised);

    // The echoed originate must equal what was sent, so the same packet checked against 4000.75
    // instead of 4000.5 is foreign. The refusal also clears out, leaving no transmit time to
    // misuse.
    EXPECT_EQ(parseSntpReply(good.data(), good.size(), seconds(4000.75), out), SntpReplyCheck::NotOurRequest);
    EXPECT_EQ(out.transmit, SntpTimestamp()) << "a refused reply leaves nothing to use";
}

// Only client-mode packets of at least 48 bytes with a nonzero version get an answer. Version 0
// (byte 3) is refused, and version 4 is answered in version 4.
TEST(Sntp, ServerAnswersOnlyClientRequests) {
    auto request = buildSntpRequest(seconds(1.0));
    EXPECT_TRUE(buildSntpReply(request.data(), 48, seconds(2), seconds(3)));
    EXPECT_TRUE(buildSntpReply(request.data(), 48, seconds(2), seconds(3)).value()[0] == ((3 << 3) | 4));
    EXPECT_FALSE(buildSntpReply(request.data(), 47, seconds(2), seconds(3)));
    EXPECT_FALSE(buildSntpReply(nullptr, 48, seconds(2), seconds(3)));
    auto serverMode = request;
    serverMode[0] = (3 << 3) | 4;
    EXPECT_FALSE(buildSntpReply(serverMode.data(), 48, seconds(2), seconds(3))) << "no answer to an answer";
    auto v0 = request;
    v0[0] = 3;
    EXPECT_FALSE(buildSntpReply(v0.data(), 48, seconds(2), seconds(3)));
    auto v4 = request;
    v4[0] = (4 << 3) | 3;
    auto r4 = buildSntpReply(v4.data(), 48, seconds(2), seconds(3));
    ASSERT_TRUE(r4);
    EXPECT_EQ((*r4)[0], (4 << 3) | 4) << "answers in the request's version";
}

} // namespace
