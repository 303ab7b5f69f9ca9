/*
 * Wraps one blocking TCP descriptor: connect resolves the name and tries each address, the send
 * calls write whole gather lists under a mutex, and close shuts the connection down before it
 * releases the descriptor. The descriptor and the connected flag are atomics, so code on other
 * threads can read them without taking the send lock.
 */
#include "net/sockets/socket.h"

#include "base/log.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Sockets {

Socket::~Socket() {
    close();
}

bool Socket::connect(const std::string& host, const std::string& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    if (rc != 0) {
        const char* text = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        mainLog.writeError("%s, line %i\n%s: Error No %li\n", __FILE__, __LINE__, text,
                           static_cast<long>(rc));
        return false;
    }
    // "localhost" may name ::1 first while the server listens on 127.0.0.1 only:
    // every address is tried before giving up.
    int fd = -1;
    int err = 0;
    bool created = false;
    // The loop stops at the first address that connects; err keeps the errno of the last failure
    // for the log line.
    for (addrinfo* a = result; a && fd < 0; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            err = errno;
            continue;
        }
        // created chooses the log text: "connect" once any socket existed, "create" when none
        // could be made.
        created = true;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
        } else {
            err = errno;
            ::close(s);
        }
    }
    freeaddrinfo(result);
    if (fd < 0) {
        mainLog.writeError("%s, line %i\n%s: Error No %li\n", __FILE__, __LINE__,
                           created ? "Can't connect the socket" : "Can't create the socket",
                           static_cast<long>(err));
        return false;
    }
    // Messages are small and latency matters more than packing.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // An earlier connection is released only after the new one has succeeded, so a failed connect
    // leaves the old one as it was.
    close();
    handle_.store(fd);
    connected_.store(true);
    return true;
}

void Socket::shutdown() {
    int fd = handle_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Socket::close() {
    shutdown();
    // Holding the send lock means the descriptor is never closed under a sendmsg in progress; the
    // shutdown before it is what frees a send blocked on a full buffer.
    std::lock_guard<std::mutex> lock(sendMutex_);
    int fd = handle_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    connected_.store(false);
}

size_t Socket::send(const void* bytes, size_t n) {
    ConstBuffer part{bytes, n};
    return sendParts(&part, 1);
}

size_t Socket::sendParts(const ConstBuffer* parts, size_t count) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    int fd = handle_.load();
    if (!connected_.load() || fd < 0)
        return 0;
    std::vector<iovec> iov;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        // Empty parts are skipped, so a zero-length payload adds no iovec and total counts only
        // the bytes really queued.
        if (parts[i].size == 0)
            continue;
        iov.push_back({const_cast<void*>(parts[i].data), parts[i].size});
        total += parts[i].size;
    }
    size_t first = 0;
    while (first < iov.size()) {
        msghdr msg{};
        msg.msg_iov = iov.data() + first;
        msg.msg_iovlen = iov.size() - first;
        // MSG_NOSIGNAL: a closed peer is an error to report, not a signal that ends the program.
        ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw SendError(std::strerror(errno));
        }
        size_t left = static_cast<size_t>(sent);
        // Worked case: parts of 8 and 20 bytes with 12 sent. The 8-byte part is consumed, left
        // becomes 4, and the second part's start moves on 4 bytes with 16 still to go.
        while (first < iov.size() && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (left > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return total;
}

} // namespace Sockets
