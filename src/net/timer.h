// Match time: the network clock and the clock offset measured against the time
// server.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// File time: tenths of a microsecond since 1601-01-01 00:00 UTC.
constexpr int64_t fileTimeOf1970 = 116444736000000000LL;
constexpr int64_t fileTimeUnitsPerSecond = 10000000LL;
int64_t fileTimeNow();

// True time minus local time, in seconds, from the last successful query; 0
// until one succeeds. Any thread may read it.
double clockOffset();
void setClockOffset(double seconds);

// Where NetworkClock::Synchronise sends its query: the timeServer setting of
// config.ini (read into appWindow), unless a program sets another address.
struct TimeServerAddress {
    std::string host;
    std::string port;
};
void setDefaultTimeServer(const TimeServerAddress& address);
TimeServerAddress defaultTimeServer();

// The timeServer setting: "host" (port 123), "host:port" or "[v6 address]:port";
// empty means the game server's own address and port.
TimeServerAddress parseTimeServer(const std::string& setting, const std::string& serverAddr,
                                  const std::string& serverPort);

// Maps the wall clock to match time: seconds since the instant the server
// started the match. The base is written before any other thread reads the
// clock (the model thread starts after Synchronise).
class NetworkClock {
public:
    // Queries the default time server (which updates clockOffset on success),
    // then sets the base for the start instant in ms since 1970.
    void Synchronise(uint64_t startMs);
    // Sets the base from a start instant and an offset, without a query.
    void SetStart(uint64_t startMs, double offsetSeconds);
    static int64_t BaseFor(uint64_t startMs, double offsetSeconds);

    double Seconds() const { return SecondsAt(fileTimeNow()); }
    double SecondsAt(int64_t fileTime) const;
    // The wall-clock instant of a match time, for timed waits.
    std::chrono::system_clock::time_point ToSystemTime(double matchSeconds) const;
    int64_t Base() const { return m_base; }

private:
    int64_t m_base = 0; // local file time at the match's start instant
};
