/*
 * Keeps the process-wide clock offset and default time server, and maps wall time to match time
 * for NetworkClock. Synchronise sets a base from the offset known now and starts a background
 * query. That query's answer stores a new offset and a new base in the shared atomic captured when
 * it was started.
 */
#include "net/timer.h"

#include "net/sntp/sntp.h"
#include "net/sntp/timequery.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <time.h>

namespace {
std::atomic<double> offset{0.0};
std::mutex serverMutex;
bool serverSet = false;
// serverSet and server are read and written only under serverMutex.
TimeServerAddress server;
} // namespace

int64_t fileTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Worked case: tv_sec 1 and tv_nsec 500 give fileTimeOf1970 + 10000000 + 5 units of 100 ns.
    return fileTimeOf1970 + int64_t(now.tv_sec) * fileTimeUnitsPerSecond + now.tv_nsec / 100;
}

double clockOffset() {
    return offset.load();
}
void setClockOffset(double seconds) {
    offset.store(seconds);
}

void setDefaultTimeServer(const TimeServerAddress& address) {
    std::lock_guard<std::mutex> lock(serverMutex);
    server = address;
    serverSet = true;
}

TimeServerAddress defaultTimeServer() {
    std::lock_guard<std::mutex> lock(serverMutex);
    return serverSet ? server : TimeServerAddress{};
}

TimeServerAddress parseTimeServer(const std::string& setting, const std::string& serverAddr,
                                  const std::string& serverPort) {
    if (setting.empty())
        return {serverAddr, serverPort};
    // Bracketed form: "[::1]:5000" gives host ::1 and port 5000; "[::1]" alone, or anything after
    // ']' other than ':', gets port 123. Without a ']' the text falls through to the colon rules.
    if (setting[0] == '[') {
        size_t close = setting.find(']');
        if (close != std::string::npos) {
            std::string host = setting.substr(1, close - 1);
            if (close + 1 < setting.size() && setting[close + 1] == ':')
                return {host, setting.substr(close + 2)};
            return {host, "123"};
        }
    }
    size_t colon = setting.find(':');
    // More than one colon: a bare IPv6 address without a port.
    if (colon == std::string::npos || setting.find(':', colon + 1) != std::string::npos)
        return {setting, "123"};
    // "host:8123" splits at its only colon; a colon with nothing after it gives an empty port.
    return {setting.substr(0, colon), setting.substr(colon + 1)};
}

NetworkClock::NetworkClock() : base_(std::make_shared<std::atomic<int64_t>>(0)) {}

NetworkClock::~NetworkClock() = default;

void NetworkClock::synchronise(uint64_t startMs) {
    // A query for an earlier start is of no use any more.
    query_.reset();
    setStart(startMs, clockOffset());
    TimeServerAddress address = defaultTimeServer();
    if (address.host.empty())
        return; // no time server: the local clock stands
    // The callback holds its own reference to the current base, so an answer after a later
    // setStart changes only the clock it was started for and those following it.
    std::shared_ptr<std::atomic<int64_t>> base = base_;
    query_ =
        std::make_unique<BackgroundTimeQuery>(address.host, address.port, [base, startMs](double offset) {
            setClockOffset(offset);
            base->store(baseFor(startMs, offset));
        });
}

void NetworkClock::follow(const NetworkClock& other) {
    base_ = other.base_;
}

bool NetworkClock::timeQueryPending() const {
    return query_ && query_->Pending();
}

int64_t NetworkClock::baseFor(uint64_t startMs, double offsetSeconds) {
    // Worked case: startMs 1000 with offset 0.5 s gives 10000000 + fileTimeOf1970 - 5000000; a
    // positive offset moves the base earlier in local time.
    return int64_t(startMs) * 10000 + fileTimeOf1970 -
           int64_t(offsetSeconds * double(fileTimeUnitsPerSecond));
}

void NetworkClock::setStart(uint64_t startMs, double offsetSeconds) {
    base_ = std::make_shared<std::atomic<int64_t>>(baseFor(startMs, offsetSeconds));
}

double NetworkClock::secondsAt(int64_t fileTime) const {
    return double(fileTime - base_->load()) / double(fileTimeUnitsPerSecond);
}

std::chrono::system_clock::time_point NetworkClock::toSystemTime(double matchSeconds) const {
    // Times from the wire are finite but may be absurd; 30 years either way is
    // far beyond any match and keeps the arithmetic inside 64 bits.
    double t = std::clamp(matchSeconds, -1e9, 1e9);
    // The clamp keeps t times 10^7 within about 10^16, well inside 64 bits before the base is
    // added.
    int64_t fileTime = base_->load() + int64_t(t * double(fileTimeUnitsPerSecond));
    // File time units are 100 ns; the system clock counts from 1970.
    std::chrono::nanoseconds sinceEpoch((fileTime - fileTimeOf1970) * 100);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}
