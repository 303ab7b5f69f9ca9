/*
 * Encodes and decodes SNTP timestamps and packets. Calendar time becomes a timestamp through a
 * Julian day count since 1900-01-01. Timestamps go on the wire big-endian at fixed offsets: 24
 * originate, 32 receive, 40 transmit. The client side builds a request and checks the reply
 * against its own transmit time, and the server side builds a reply from a request. sntpOffset
 * combines the four times of one exchange.
 */
#include "net/sntp/sntpwire.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>

namespace {
// Julian day number of 1900-01-01, the SNTP epoch.
constexpr int64_t sntpEpochDay = 2415021;

// The most significant byte goes first: raw 0x0102030405060708 writes 01 at p[0] and 08 at p[7].
void putTimestamp(uint8_t* p, SntpTimestamp t) {
    uint64_t v = t.raw();
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = uint8_t(v);
}

SntpTimestamp getTimestamp(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return SntpTimestamp::fromRaw(v);
}
} // namespace

// Years are counted from March, so the leap day ends a year, and January and February belong to
// the year before. For 1900-01-01: early 1, e 1899, giving 306 + 657436 + 36159 + 1 + 1721119 =
// 2415021.
int64_t julianDayNumber(int year, int month, int day) {
    int64_t early = month < 3 ? 1 : 0;
    int64_t e = year - early;
    return (153 * int64_t(month) - 457 + 1836 * early) / 5 + (e / 100) * 146097 / 4 + (e % 100) * 1461 / 4 +
           day + 1721119;
}

SntpTimestamp toSntpTimestamp(const UtcTime& t) {
    int64_t n = julianDayNumber(t.year, t.month, t.day) - sntpEpochDay;
    assert(n >= 0 && "JD >= 0");
    assert(t.millisecond >= 0 && t.millisecond < 1000 && "wMilliSeconds < 1000");
    // This counts whole days since the epoch, then hours, minutes and seconds.
    int64_t seconds = ((n * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
    SntpTimestamp ts;
    ts.seconds = uint32_t(uint64_t(seconds)); // wraps at the 2036 era boundary
    // round(ms * 2^32 / 1000); 999 ms still fits in 32 bits.
    ts.fraction = uint32_t(std::llround(double(t.millisecond) * 4294967296.0 / 1000.0));
    return ts;
}

UtcTime utcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    UtcTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    // tm_sec can read 60 during a leap second.
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second reads as :59
    // The value is truncated, and tv_nsec is below 10^9, so the result is 0..999 as
    // toSntpTimestamp asserts.
    t.millisecond = int(now.tv_nsec / 1000000);
    return t;
}

SntpTimestamp sntpNow() {
    return toSntpTimestamp(utcNow());
}

double sntpDifference(SntpTimestamp a, SntpTimestamp b) {
    // The subtraction is done on unsigned magnitudes so no signed overflow occurs. For a = 10.5 s
    // and b = 12 s, d is 1.5 s (1 whole second, fraction 2^31) and the result is -1.5.
    uint64_t x = a.raw(), y = b.raw();
    bool negative = x < y;
    uint64_t d = negative ? y - x : x - y;
    // Whole seconds plus the fraction in units of 2^-32 s.
    double s = double(d >> 32) + std::ldexp(double(uint32_t(d)), -32);
    return negative ? -s : s;
}

double sntpOffset(SntpTimestamp originate, SntpTimestamp receive, SntpTimestamp transmit,
                  SntpTimestamp destination) {
    // For T1 100, T2 102.5, T3 102.6 and T4 100.3, the offset is (2.5 + 2.3) / 2 = 2.4 s: the
    // local clock is 2.4 s behind.
    return (sntpDifference(receive, originate) + sntpDifference(transmit, destination)) / 2;
}

std::array<uint8_t, sntpPacketBytes> buildSntpRequest(SntpTimestamp transmit) {
    std::array<uint8_t, sntpPacketBytes> r{};
    r[0] = sntpRequestFirstByte;
    putTimestamp(r.data() + 40, transmit);
    return r;
}

SntpReplyCheck parseSntpReply(const uint8_t* data, size_t n, SntpTimestamp sent, SntpReply& out) {
    // out is cleared first, so a refused reply leaves only default values in it.
    out = SntpReply();
    if (!data || n < sntpPacketBytes)
        return SntpReplyCheck::TooShort;
    SntpReply r;
    r.leap = data[0] >> 6;
    r.version = (data[0] >> 3) & 7;
    r.mode = data[0] & 7;
    r.stratum = data[1];
    r.originate = getTimestamp(data + 24);
    r.receive = getTimestamp(data + 32);
    r.transmit = getTimestamp(data + 40);
    // The checks run in this order, and the first one that fails is reported.
    if (r.mode != sntpModeServer)
        return SntpReplyCheck::NotServer;
    if (r.transmit.isZero())
        return SntpReplyCheck::ZeroTransmit;
    if (r.stratum == 0 || r.leap == 3)
        return SntpReplyCheck::Unsynchronised;
    // This is an exact 64-bit match, so a late reply to an earlier request, whose transmit time
    // differs, is refused.
    if (r.originate != sent)
        return SntpReplyCheck::NotOurRequest;
    out = r;
    return SntpReplyCheck::Ok;
}

std::optional<std::array<uint8_t, sntpPacketBytes>>
buildSntpReply(const uint8_t* request, size_t n, SntpTimestamp receive, SntpTimestamp transmit) {
    if (!request || n < sntpPacketBytes)
        return std::nullopt;
    int version = (request[0] >> 3) & 7;
    int mode = request[0] & 7;
    // Versions outside 1..4, and any mode other than client, get no answer.
    if (mode != sntpModeClient || version < 1 || version > 4)
        return std::nullopt;
    std::array<uint8_t, sntpPacketBytes> r{};
    r[0] = uint8_t((version << 3) | sntpModeServer); // leap indicator 0: synchronised
    r[1] = 1;                                        // stratum 1: a primary reference
    r[2] = request[2];                               // poll interval, as asked
    r[3] = uint8_t(-20);                             // precision about a microsecond
    // Root delay and dispersion 0; reference identifier "LOCL".
    r[12] = 'L';
    r[13] = 'O';
    r[14] = 'C';
    r[15] = 'L';
    putTimestamp(r.data() + 16, receive); // reference time: when the clock was last read
    // The request's transmit bytes are copied unchanged into originate, so the client's exact
    // comparison matches whatever it sent.
    std::copy(request + 40, request + 48, r.begin() + 24);
    putTimestamp(r.data() + 32, receive);
    putTimestamp(r.data() + 40, transmit);
    return r;
}
