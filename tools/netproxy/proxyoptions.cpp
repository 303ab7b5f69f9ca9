/*
 * Parses the proxy's command line into ProxyOptions. Each option is matched in turn, its value is
 * taken from the next argument and checked by a helper below, and the first bad argument ends
 * parsing with a message. Millisecond values go through number; ports, seeds and queue sizes go
 * through whole; addresses go through parseHostPort.
 */
#include "proxyoptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Accepts any finite number that strtod reads in full: "1.5" and "1e3" (1000 ms) pass, while "",
// "5ms", "inf" and overflowing values fail.
bool number(const char* text, double& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Whole numbers only, without sign or exponent tricks.
bool whole(const char* text, uint64_t max, uint64_t& out) {
    if (!text || !*text)
        return false;
    // strtoull alone would take leading spaces and a sign, wrapping "-1" to its largest value;
    // this digit scan refuses those first.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // ERANGE catches numbers beyond unsigned long long; the max test catches anything past the
    // caller's limit, such as "65536" for a port.
    if (*end != '\0' || errno == ERANGE || v > max)
        return false;
    out = v;
    return true;
}

// A minute is far beyond any line worth testing and keeps timer arithmetic small.
constexpr double kMaxMs = 60000.0;

} // namespace

bool parseHostPort(const std::string& text, bool allowZero, std::string& host, uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    // Refuses a missing colon, an empty host as in ":80", and an empty port as in "host:".
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        // "[]" has no address inside and is refused by the size test.
        if (h.size() < 3 || h.back() != ']')
            return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false; // a bare v6 address is ambiguous with its port
    }
    uint64_t p = 0;
    if (!whole(text.c_str() + colon + 1, 65535, p) || (p == 0 && !allowZero))
        return false;
    host = h;
    port = static_cast<uint16_t>(p);
    return true;
}

// The text lists the events and commands that Proxy emits and accepts; the exit statuses match
// main's returns.
const char* proxyUsage() {
    return "Usage: zelvikfootball-netproxy --listen HOST:PORT --target HOST:PORT [OPTION]...\n"
           "Forward TCP connections and UDP datagrams to a game server with a delay.\n"
           "\n"
           "Every connection accepted on the listen address gets its own connection to\n"
           "the target; bytes are forwarded untouched. UDP datagrams to the same port go\n"
           "to the target's UDP port and the replies come back (the server's time\n"
           "service). Each chunk read is delivered at its arrival plus the delay plus a\n"
           "uniform jitter, never before the chunk before it on the same connection.\n"
           "\n"
           "Options:\n"
           "  --listen HOST:PORT   where to listen (an IP address; port 0 picks a free one)\n"
           "  --target HOST:PORT   the game server\n"
           "  --up-delay MS        one-way delay from client to server (default 0)\n"
           "  --up-jitter MS       jitter of that delay, +/- MS (default 0)\n"
           "  --down-delay MS      one-way delay from server to client (default 0)\n"
           "  --down-jitter MS     jitter of that delay (default 0)\n"
           "  --seed N             seed of the jitter, for a reproducible run\n"
           "  --max-queue BYTES    bytes held per direction before reading stops (default 8388608)\n"
           "  -h, --help           show this help and exit\n"
           "\n"
           "Standard output: one JSON object per line, the first\n"
           "{\"ev\":\"listening\",\"port\":P}; then accepted, connected, closed, cut,\n"
           "blocked, unblocked, refused, armed, error and stopped.\n"
           "\n"
           "Commands, one per line on standard input:\n"
           "  cut                  reset every open connection, both sides\n"
           "  cut-after-bytes N    cut once N more bytes have been delivered (either way)\n"
           "  block                reset new connections at once and drop datagrams\n"
           "  unblock              accept again\n"
           "  quit                 stop\n"
           "The end of standard input ends the commands, not the proxy.\n"
           "\n"
           "Exit status:\n"
           "  0  stopped by SIGINT, SIGTERM or quit\n"
           "  1  cannot listen or cannot resolve the target\n"
           "  2  bad arguments\n";
}

// A later occurrence of an option overwrites an earlier one. -h or --help returns success at once
// and leaves the remaining arguments and the required options unchecked.
bool parseProxyArgs(int argc, const char* const* argv, ProxyOptions& o, std::string& error) {
    bool haveListen = false;
    bool haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = nullptr;
        // Takes the next argument as the value and advances i past it, so the loop does not read
        // it as an option.
        auto value = [&]() {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        // Delay and jitter share the inclusive range of 0 to 60000 ms; NaN never reaches the
        // comparisons because number refuses it.
        auto millis = [&](double& out) {
            if (!value())
                return false;
            if (!number(v, out) || out < 0 || out > kMaxMs) {
                error = a + " wants milliseconds from 0 to 60000, not " + v;
                return false;
            }
            return true;
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
            return true;
        } else if (a == "--listen") {
            if (!value())
                return false;
            if (!parseHostPort(v, true, o.listenHost, o.listenPort)) {
                error = std::string("--listen wants HOST:PORT, not ") + v;
                return false;
            }
            haveListen = true;
        } else if (a == "--target") {
            if (!value())
                return false;
            if (!parseHostPort(v, false, o.targetHost, o.targetPort)) {
                error = std::string("--target wants HOST:PORT with a port 1-65535, not ") + v;
                return false;
            }
            haveTarget = true;
        } else if (a == "--up-delay") {
            if (!millis(o.up.delayMs))
                return false;
        } else if (a == "--up-jitter") {
            if (!millis(o.up.jitterMs))
                return false;
        } else if (a == "--down-delay") {
            if (!millis(o.down.delayMs))
                return false;
        } else if (a == "--down-jitter") {
            if (!millis(o.down.jitterMs))
                return false;
        } else if (a == "--seed") {
            if (!value())
                return false;
            // With UINT64_MAX as the limit, only a value that overflows strtoull is refused for
            // size; a seed of 0 is valid, since seeded records that --seed was given.
            if (!whole(v, UINT64_MAX, o.seed)) {
                error = std::string("--seed wants a whole number, not ") + v;
                return false;
            }
            o.seeded = true;
        } else if (a == "--max-queue") {
            if (!value())
                return false;
            uint64_t q = 0;
            // The bounds are inclusive: 1024 and 4294967296 (2^32) pass, 1023 does not.
            if (!whole(v, 1ull << 32, q) || q < 1024) {
                error = std::string("--max-queue wants bytes from 1024 to 4294967296, not ") + v;
                return false;
            }
            o.maxQueue = static_cast<std::size_t>(q);
        } else {
            error = "unknown argument " + a;
            return false;
        }
    }
    // Checked only after every argument, so the order of options on the line does not matter.
    if (!haveListen || !haveTarget) {
        error = "--listen and --target are required";
        return false;
    }
    return true;
}
