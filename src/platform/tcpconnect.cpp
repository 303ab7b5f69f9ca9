/*
 * Tells whether a server accepts TCP connections: probeServer resolves host and port, then
 * tryAddress tries each resolved address in turn until one connects. Each attempt uses a
 * non-blocking socket so poll can bound the wait, and closes it whatever the outcome.
 */
#include "platform/tcpconnect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool tryAddress(const addrinfo* a, int timeoutMs, std::string& error) {
    // Non-blocking so connect returns at once; SOCK_CLOEXEC keeps the descriptor out of started
    // programs.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = false;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        // Writable within the limit means the connect finished; SO_ERROR then says whether it
        // succeeded.
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r == 1) {
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            ok = soError == 0;
            if (!ok)
                error = std::strerror(soError);
        } else {
            error = r == 0 ? "timed out" : std::strerror(errno);
        }
    } else {
        error = std::strerror(errno);
    }
    ::close(fd);
    return ok;
}
} // namespace

bool probeServer(const std::string& host, const std::string& port, int timeoutMs, std::string& error) {
    if (host.empty() || port.empty()) {
        error = "no server address or port in the settings";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        error = ::gai_strerror(rc);
        return false;
    }
    bool ok = false;
    // The limit applies per address, so two addresses can take twice timeoutMs; on total failure
    // error holds the last reason.
    for (const addrinfo* a = list; a && !ok; a = a->ai_next)
        ok = tryAddress(a, timeoutMs, error);
    ::freeaddrinfo(list);
    return ok;
}
