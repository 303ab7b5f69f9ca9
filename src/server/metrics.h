// What the server counts for its operators: the counters every session bumps
// (from any thread), the round-trip times of the database and the bus, and
// the page Prometheus reads from /metrics.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Why a login was refused, for the count by reason. One row each in
// loginRefusalNames (metrics.cpp), in this order.
enum class LoginRefusal {
    malformed,     // name or password out of bounds
    busy,          // a second login while one is checked
    backoff,       // too many failed logins for the name
    full,          // the lobby is full
    wrongPassword, // wrong name or password
    unavailable,   // the database or the bus cannot say now
    banned,
    token,         // a resume token that is unknown, used or expired
    alreadyOnline, // the name plays on another instance
    lobby,         // the lobby would not take the player
    onlookers,     // no onlookers here, or too many
    draining,      // the server restarts soon
    count
};
const char* loginRefusalName(LoginRefusal r);

// Durations in seconds in fixed buckets, as Prometheus sums them. Safe from
// any thread: every field is its own atomic, so a scrape may see one
// observation counted in a bucket a moment before the sum.
class Histogram {
public:
    // Upper bounds in seconds, from 100 µs to 10 s.
    static constexpr std::array<double, 12> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   1.0,    10.0};
    void observe(double seconds);
    // Observations at or below each bound (cumulative), then all of them.
    std::array<uint64_t, bounds.size() + 1> cumulative() const;
    double sum() const;

private:
    std::array<std::atomic<uint64_t>, bounds.size() + 1> counts_{};
    std::atomic<uint64_t> sumNanos_{0};
};

// Counts up from the start. Safe from any thread.
struct ServerCounters {
    std::atomic<uint64_t> messagesIn{0};
    std::atomic<uint64_t> messagesOut{0};
    std::atomic<uint64_t> violations{0};
    std::atomic<uint64_t> logins{0};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(LoginRefusal::count)> loginRefusals{};
    Histogram databaseTimes; // each call of the store
    Histogram busTimes;      // each bus command to its reply

    void refused(LoginRefusal r) {
        loginRefusals[static_cast<size_t>(r)].fetch_add(1, std::memory_order_relaxed);
    }
};

// Prometheus' text format, one family at a time: its HELP and TYPE lines, then
// its samples. Label values are escaped as the format asks.
class MetricsPage {
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;
    void family(const std::string& name, const char* type, const std::string& help);
    void sample(const std::string& name, double value, const Labels& labels = {});
    void histogram(const std::string& name, const std::string& help, const Histogram& h);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The process' resident memory in bytes (0 when /proc cannot say).
uint64_t residentBytes();
