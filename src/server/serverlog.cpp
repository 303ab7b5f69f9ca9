/*
 * Writes each event as one line on standard error. The message is formatted into a fixed buffer
 * and its control bytes are replaced. The line then gets a UTC timestamp with milliseconds and the
 * optional instance tag. It is written and flushed under the mutex, so lines from concurrent calls
 * do not interleave. The atomic quiet flag is checked before any of this work.
 */
#include "server/serverlog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace {
std::mutex logMutex;
std::atomic<bool> quiet{false};
std::string instance; // under logMutex
} // namespace

void setServerLogQuiet(bool q) {
    quiet = q;
}

void setServerLogInstance(const std::string& id) {
    std::lock_guard<std::mutex> lock(logMutex);
    // The brackets and trailing space are added once here, so each log line only pastes the stored
    // prefix.
    instance = id.empty() ? std::string() : "[" + id + "] ";
}

void serverLog(const char* format, ...) {
    if (quiet)
        return;
    // vsnprintf cuts a longer message at 1023 bytes and always ends the buffer with a NUL, so the
    // scan below stops in bounds.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Peer-supplied text may reach a line (names are checked first, but a
    // refused name is quoted): no control bytes in the log.
    for (char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            *p = '?';
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "%s %s%s\n", stamp, instance.c_str(), text);
    std::fflush(stderr);
}
