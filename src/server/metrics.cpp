/*
 * Turns the server's counters and latency histograms into Prometheus text format and reads the
 * process's resident memory. Histogram::observe places each duration in the first bucket whose
 * bound it does not exceed and adds it to a nanosecond sum. cumulative() and sum() turn those
 * counts into the running totals that MetricsPage::histogram writes as _bucket, _sum and _count
 * samples. MetricsPage appends to one string in call order, so a family's HELP and TYPE lines must
 * be written before its samples.
 */
#include "server/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const loginRefusalNames[] = {
    "malformed", "busy",  "backoff",        "full",  "wrong_password", "unavailable",
    "banned",    "token", "already_online", "lobby", "onlookers",      "draining",
};
// The name table and the enum must stay the same length, so that loginRefusalName can index the
// table with any value below count.
static_assert(sizeof loginRefusalNames / sizeof loginRefusalNames[0] ==
                  static_cast<size_t>(LoginRefusal::count),
              "one name per refusal");

// Numbers as Prometheus reads them: integers without a fraction, the rest
// with every digit a double needs.
std::string number(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    char buf[32];
    // Whole values under 1e15 print without a fraction: 3.0 becomes "3", while 0.25 goes on to
    // to_chars.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // The shortest text that reads back to the same double.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A bucket's bound as people write it: 0.0001 rather than 1e-04.
std::string bound(double v) {
    char buf[32];
    // %g switches to an exponent only below 1e-4, so every bound from 0.0001 up prints in plain
    // decimals.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Puts a backslash before a backslash or a quote and turns a newline into the two characters \n,
// so a"b becomes a\"b.
std::string escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

const char* loginRefusalName(LoginRefusal r) {
    // Indexes the table directly, so r must be below count.
    return loginRefusalNames[static_cast<size_t>(r)];
}

void Histogram::observe(double seconds) {
    // The negated test also catches NaN, so NaN and negative durations count as 0 in the first
    // bucket.
    if (!(seconds >= 0.0))
        seconds = 0.0;
    size_t i = 0;
    // Finds the first bound at or above the value, so a value equal to a bound counts in that
    // bucket. For example, 0.003 passes 0.0025 and stops at 0.005 (slot 5), and anything over 10 s
    // lands in the extra slot 12.
    while (i < bounds.size() && seconds > bounds[i])
        ++i;
    counts_[i].fetch_add(1, std::memory_order_relaxed);
    // Sums whole nanoseconds and caps each value at 1e9 seconds so the conversion stays within
    // uint64; fractions of a nanosecond are dropped.
    sumNanos_.fetch_add(static_cast<uint64_t>(std::min(seconds, 1e9) * 1e9), std::memory_order_relaxed);
}

std::array<uint64_t, Histogram::bounds.size() + 1> Histogram::cumulative() const {
    std::array<uint64_t, bounds.size() + 1> out{};
    uint64_t total = 0;
    // Per-slot counts 2, 0, 3 become 2, 2, 5; the last entry is every observation, overflow
    // included.
    for (size_t i = 0; i < out.size(); ++i) {
        total += counts_[i].load(std::memory_order_relaxed);
        out[i] = total;
    }
    return out;
}

double Histogram::sum() const {
    return static_cast<double>(sumNanos_.load(std::memory_order_relaxed)) / 1e9;
}

void MetricsPage::family(const std::string& name, const char* type, const std::string& help) {
    text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void MetricsPage::sample(const std::string& name, double value, const Labels& labels) {
    text_ += name;
    if (!labels.empty()) {
        text_ += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0)
                text_ += ',';
            text_ += labels[i].first + "=\"" + escaped(labels[i].second) + '"';
        }
        text_ += '}';
    }
    text_ += ' ' + number(value) + '\n';
}

void MetricsPage::histogram(const std::string& name, const std::string& help, const Histogram& h) {
    family(name, "histogram", help);
    // Takes one snapshot, so the buckets, +Inf and _count agree with each other; the sum is read
    // later and may include a newer observation.
    const auto counts = h.cumulative();
    for (size_t i = 0; i < Histogram::bounds.size(); ++i)
        sample(name + "_bucket", static_cast<double>(counts[i]), {{"le", bound(Histogram::bounds[i])}});
    sample(name + "_bucket", static_cast<double>(counts.back()), {{"le", "+Inf"}});
    sample(name + "_sum", h.sum());
    sample(name + "_count", static_cast<double>(counts.back()));
}

uint64_t residentBytes() {
    // The first two fields of statm are the total size and the resident set, both in pages.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (n != 2)
        return 0;
    // Converts pages to bytes: 5000 pages of 4096 bytes give 20480000.
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}
