/*
 * Runs one SNTP exchange over a connected IPv4 UDP socket and turns it into a clock offset.
 * measureTimeOffset checks the port text, then query resolves the host and sends a request stamped
 * with the local time. It then waits until a datagram from the server's address and port passes
 * parseSntpReply, the deadline passes or the cancel descriptor becomes readable. Each failure is
 * logged and reported as an errno value. queryTimeServer passes a successful measurement on to
 * setClockOffset.
 */
#include "net/sntp/sntp.h"

#include "base/log.h"
#include "net/sntp/sntpwire.h"
#include "net/timer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Closes the socket on every way out.
struct UdpSocket {
    // -1 means there is no socket to close, so a failed socket() call leaves the destructor
    // nothing to do.
    int fd = -1;
    ~UdpSocket() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A dotted-quad string is used as it is, with no lookup. Otherwise only the first IPv4 result of
// getaddrinfo is taken, and a failed lookup returns false.
bool resolveIPv4(const std::string& host, in_addr& out) {
    if (inet_pton(AF_INET, host.c_str(), &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    // Because hints asks for AF_INET, ai_addr points at a sockaddr_in, so this cast holds.
    out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

// Ok is never logged as a refusal, so it falls through to no text.
const char* refusalText(SntpReplyCheck check) {
    switch (check) {
    case SntpReplyCheck::TooShort:
        return "shorter than 48 bytes";
    case SntpReplyCheck::ZeroTransmit:
        return "zero transmit time";
    case SntpReplyCheck::NotServer:
        return "not a server reply";
    case SntpReplyCheck::Unsynchronised:
        return "server not synchronised";
    case SntpReplyCheck::NotOurRequest:
        return "not an answer to our request";
    case SntpReplyCheck::Ok:
        break;
    }
    return "";
}

// One query; returns the error number on failure, 0 on success. Readable
// cancelFd (when >= 0) ends the wait with ECANCELED.
int query(const std::string& host, int port, int cancelFd, double& offsetOut) {
    UdpSocket s;
    // SOCK_CLOEXEC keeps the socket from passing into programs started by exec.
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        int err = errno;
        mainLog.writeError("%s, line %i\nFailed to create client socket, GetLastError returns: %d\n",
                           __FILE__, __LINE__, err);
        return err;
    }

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    int err = 0;
    if (!resolveIPv4(host, server.sin_addr)) {
        err = EHOSTUNREACH;
    } else if (::connect(s.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        err = errno;
    }
    if (err != 0) {
        mainLog.writeError(
            "%s, line %i\nCould not connect to the SNTP server %s on port %d, GetLastError returns: %d\n",
            __FILE__, __LINE__, host.c_str(), port, err);
        return err;
    }

    // This is T1 of the offset. The server must echo it as the originate time, and parseSntpReply
    // compares it exactly.
    const SntpTimestamp sent = sntpNow();
    auto request = buildSntpRequest(sent);
    if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        err = errno;
        mainLog.writeError(
            "%s, line %i\nFailed in call to send NTP request to the SNTP server, GetLastError returns %d\n",
            __FILE__, __LINE__, err);
        return err;
    }

    // Wait for a reply that passes its checks; the whole wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sntpReplyTimeoutMs);
    for (;;) {
        // The remaining time is recomputed on each pass, so refused replies do not extend the
        // wait: a bad reply at 4990 ms leaves 10 ms for the next poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p[2] = {{s.fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // With no time left, poll is skipped and ready 0 reads as a timeout. Without a cancel
        // descriptor only the socket is polled, and p[1] is never looked at.
        int ready = left.count() > 0 ? ::poll(p, cancelFd >= 0 ? 2 : 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // Cancellation is checked before the socket, so it wins even when a reply arrived in the
        // same poll, and it returns without a log line.
        if (ready > 0 && cancelFd >= 0 && (p[1].revents & POLLIN))
            return ECANCELED;
        if (ready <= 0) {
            err = ready == 0 ? ETIMEDOUT : errno;
            mainLog.writeError(
                "%s, line %i\nUnable to wait for NTP reply from the SNTP server, GetLastError returns %d\n",
                __FILE__, __LINE__, err);
            return err;
        }

        // The destination time (T4) is read as soon as poll reports data, before recvfrom and
        // parsing.
        const SntpTimestamp destination = sntpNow();
        // This is 20 bytes more than a packet: a longer datagram is cut to 68 bytes, and parsing
        // only reads the first 48.
        uint8_t reply[68];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(s.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            err = errno;
            if (err == EINTR)
                continue;
            mainLog.writeError(
                "%s, line %i\nUnable to read reply from the SNTP server, GetLastError returns %d\n", __FILE__,
                __LINE__, err);
            return err;
        }
        // Datagrams not from the address and port the request went to are logged and skipped, and
        // the wait goes on with the time that is left.
        if (fromLen < sizeof from || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port) {
            char addr[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
            mainLog.writeError("%s, line %i\nSNTP reply from %s:%d refused: not the time server\n", __FILE__,
                               __LINE__, addr, ntohs(from.sin_port));
            continue;
        }
        SntpReply parsed;
        SntpReplyCheck check = parseSntpReply(reply, static_cast<size_t>(n), sent, parsed);
        if (check != SntpReplyCheck::Ok) {
            mainLog.writeError("%s, line %i\nSNTP reply refused: %s (%d bytes)\n", __FILE__, __LINE__,
                               refusalText(check), static_cast<int>(n));
            continue;
        }
        // Here parsed.originate equals sent, because the check passed.
        offsetOut = sntpOffset(parsed.originate, parsed.receive, parsed.transmit, destination);
        return 0;
    }
}

} // namespace

bool queryTimeServer(const std::string& host, const std::string& port) {
    // The assert only acts in debug builds; measureTimeOffset also turns an empty host into
    // EINVAL.
    assert(!host.empty() && "pszHostName");
    double measured = 0;
    if (!measureTimeOffset(host, port, -1, measured))
        return false;
    setClockOffset(measured);
    return true;
}

bool measureTimeOffset(const std::string& host, const std::string& port, int cancelFd, double& measured) {
    char* end = nullptr;
    // end points at the first character strtol did not use: "123" leaves it at the terminator and
    // "12x" at 'x'. So trailing text, an empty string, or a value outside 1..65535 gives EINVAL
    // before any socket is made.
    long portNumber = std::strtol(port.c_str(), &end, 10);
    int err = 0;
    if (host.empty() || port.empty() || *end != '\0' || portNumber <= 0 || portNumber > 65535) {
        err = EINVAL;
        mainLog.writeError(
            "%s, line %i\nCould not connect to the SNTP server %s on port %s, GetLastError returns: %d\n",
            __FILE__, __LINE__, host.c_str(), port.c_str(), err);
    } else {
        err = query(host, static_cast<int>(portNumber), cancelFd, measured);
    }
    // A cancelled query skips the second log line, so a cancel is logged nowhere.
    if (err == ECANCELED)
        return false; // nobody waits for it any more
    if (err != 0) {
        mainLog.writeError("%s, line %i\nFailed to retreive time from NTP server, GetLastError returned %d\n",
                           __FILE__, __LINE__, err);
        return false;
    }
    return true;
}
