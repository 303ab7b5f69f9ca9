// Match time: the network clock and the clock offset measured against the time
// server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class BackgroundTimeQuery;

// File time: tenths of a microsecond since 1601-01-01 00:00 UTC.
constexpr int64_t fileTimeOf1970 = 116444736000000000LL;
constexpr int64_t fileTimeUnitsPerSecond = 10000000LL;
int64_t fileTimeNow();

// True time minus local time, in seconds, from the last successful query; 0
// until one succeeds. Any thread may read it.
double clockOffset();
void setClockOffset(double seconds);

// Where NetworkClock::Synchronise sends its query, as the program sets it (the
// game from its settings, the bot from its command line). None until then: the
// clock then keeps the local time.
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
// started the match. The owner's thread sets the start; a time server's answer
// may move the base later from the query's worker, so the base is atomic and
// any thread may read the clock.
class NetworkClock {
public:
    NetworkClock();
    // Cancels a time query still waiting.
    ~NetworkClock();
    NetworkClock(const NetworkClock&) = delete;
    NetworkClock& operator=(const NetworkClock&) = delete;

    // Sets the base for the start instant (ms since 1970) with the offset known
    // now and returns at once; the default time server is asked in the
    // background, and its answer, when it comes, updates clockOffset and this
    // clock's base (and that of every clock that follows this one).
    void synchronise(uint64_t startMs);
    // Sets the base from a start instant and an offset, without a query.
    void setStart(uint64_t startMs, double offsetSeconds);
    // Shares the other clock's base from now on, a later answer to its time
    // query included, until this clock is started anew. The other may go first.
    void follow(const NetworkClock& other);
    // True while a query started by Synchronise waits for its answer.
    bool timeQueryPending() const;
    static int64_t baseFor(uint64_t startMs, double offsetSeconds);

    double seconds() const { return secondsAt(fileTimeNow()); }
    double secondsAt(int64_t fileTime) const;
    // The wall-clock instant of a match time, for timed waits.
    std::chrono::system_clock::time_point toSystemTime(double matchSeconds) const;
    int64_t base() const { return base_->load(); }

private:
    // Local file time at the match's start instant. A new start makes a new
    // one, so that a late answer for an earlier start moves nothing that runs now.
    std::shared_ptr<std::atomic<int64_t>> base_;
    std::unique_ptr<BackgroundTimeQuery> query_;
};
