#include "net/sntp/sntpresponder.h"

#include "base/log.h"
#include "net/sntp/sntpwire.h"

#include <boost/thread/thread.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {
SntpTimestamp shifted(SntpTimestamp t, double seconds) {
    int64_t delta = std::llround(seconds * 4294967296.0);
    return SntpTimestamp::fromRaw(t.raw() + uint64_t(delta));
}
} // namespace

SntpResponder::~SntpResponder() {
    Stop();
}

bool SntpResponder::Start(const std::string& address, uint16_t port, double shiftSeconds) {
    Stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        mainLog.writeError("%s, line %i\nSNTP responder: bad address %s", __FILE__, __LINE__,
                           address.c_str());
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        mainLog.writeError("%s, line %i\nSNTP responder: cannot bind %s:%u: %s", __FILE__, __LINE__,
                           address.c_str(), unsigned(port), std::strerror(errno));
        Stop();
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_shift = shiftSeconds;
    m_thread = std::make_unique<boost::thread>(&SntpResponder::Run, this);
    return true;
}

void SntpResponder::Stop() {
    if (m_thread) {
        char b = 0;
        ssize_t ignored = ::write(m_wake[1], &b, 1);
        (void)ignored;
        m_thread->join();
        m_thread.reset();
    }
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SntpResponder::Run() {
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        uint8_t request[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n =
            ::recvfrom(m_fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            continue;
        SntpTimestamp received = shifted(sntpNow(), m_shift);
        auto reply = buildSntpReply(request, static_cast<size_t>(n), received, shifted(sntpNow(), m_shift));
        if (!reply)
            continue;            // not a client request: no answer
        m_answered.fetch_add(1); // before the reply, so that whoever gets it sees the count
        ::sendto(m_fd, reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
                 fromLen);
    }
}
