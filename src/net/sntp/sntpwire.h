// The SNTP wire (RFC 4330): timestamps, the client's request, the reply's checks
// and the server's answer. Pure functions: no sockets and no clock, except
// utcNow/sntpNow, which read the system time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

constexpr size_t sntpPacketBytes = 48;
// Leap indicator 0, version 3, mode 3 (client).
constexpr uint8_t sntpRequestFirstByte = 27;
constexpr int sntpModeClient = 3;
constexpr int sntpModeServer = 4;

// Seconds since 1900-01-01 00:00 UTC and the fraction of a second in units of
// 2^-32 s; big-endian halves on the wire.
struct SntpTimestamp {
    uint32_t seconds = 0;
    uint32_t fraction = 0;

    uint64_t raw() const { return (uint64_t(seconds) << 32) | fraction; }
    static SntpTimestamp fromRaw(uint64_t v) { return {uint32_t(v >> 32), uint32_t(v)}; }
    bool isZero() const { return seconds == 0 && fraction == 0; }
    bool operator==(const SntpTimestamp& o) const { return raw() == o.raw(); }
    bool operator!=(const SntpTimestamp& o) const { return raw() != o.raw(); }
};

struct UtcTime {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Julian day number of a Gregorian date (1900-01-01 gives 2415021).
int64_t julianDayNumber(int year, int month, int day);
// The date and time as an SNTP timestamp, millisecond resolution. Dates after
// the 2036 rollover wrap as the protocol's era does.
SntpTimestamp toSntpTimestamp(const UtcTime& t);
// The system clock's UTC time, and the same as an SNTP timestamp.
UtcTime utcNow();
SntpTimestamp sntpNow();

// a - b in seconds (negative when a is earlier).
double sntpDifference(SntpTimestamp a, SntpTimestamp b);
// The local clock offset (true time minus local time), in seconds.
double sntpOffset(SntpTimestamp originate, SntpTimestamp receive, SntpTimestamp transmit,
                  SntpTimestamp destination);

// 48 bytes, all zero but the first byte (27) and the transmit time (40-47).
std::array<uint8_t, sntpPacketBytes> buildSntpRequest(SntpTimestamp transmit);

struct SntpReply {
    int leap = 0;
    int version = 0;
    int mode = 0;
    int stratum = 0;
    SntpTimestamp originate; // bytes 24-31: our transmit time, echoed
    SntpTimestamp receive;   // bytes 32-39
    SntpTimestamp transmit;  // bytes 40-47
};

enum class SntpReplyCheck {
    Ok,
    TooShort,       // fewer than 48 bytes
    ZeroTransmit,   // the server sent no time
    NotServer,      // mode is not 4 (server)
    Unsynchronised, // stratum 0 (kiss-o'-death) or leap indicator 3
    NotOurRequest,  // originate time is not the transmit time we sent
};

// Reads and checks a reply to the request whose transmit time was `sent`.
// On anything but Ok the reply must not be used.
SntpReplyCheck parseSntpReply(const uint8_t* data, size_t n, SntpTimestamp sent, SntpReply& out);

// The answer of a stratum-1 server to a client request: mode 4, the request's
// version and poll, its transmit time as originate time, and the given receive
// and transmit times. Nothing for a datagram that is not a client request of
// at least 48 bytes (so an answer is never larger than what provoked it).
std::optional<std::array<uint8_t, sntpPacketBytes>>
buildSntpReply(const uint8_t* request, size_t n, SntpTimestamp receive, SntpTimestamp transmit);
