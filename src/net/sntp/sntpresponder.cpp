/*
 * Serves SNTP on a UDP socket from a thread of its own. start binds the socket, reads back the
 * bound port and opens a pipe, then starts Run. Run waits on both, answers each valid client
 * request through buildSntpReply with the shifted local time, and ends when the pipe gets a byte.
 * stop writes that byte, joins the thread and closes all three descriptors. Both start and the
 * destructor call stop, so the object can be started again.
 */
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
    // The shift becomes units of 2^-32 s. A negative delta cast to unsigned wraps on addition and
    // so subtracts: -1.5 s gives -6442450944 and moves the timestamp back 1.5 s.
    int64_t delta = std::llround(seconds * 4294967296.0);
    return SntpTimestamp::fromRaw(t.raw() + uint64_t(delta));
}
} // namespace

SntpResponder::~SntpResponder() {
    stop();
}

bool SntpResponder::start(const std::string& address, uint16_t port, double shiftSeconds) {
    // This closes any earlier socket, pipe and thread, so start can be called again.
    stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        mainLog.writeError("%s, line %i\nSNTP responder: bad address %s", __FILE__, __LINE__,
                           address.c_str());
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof addr;
    // getsockname reads back the port actually bound, which differs when port is 0. On any failure
    // stop closes whatever was opened; no thread exists yet, so nothing is joined.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        mainLog.writeError("%s, line %i\nSNTP responder: cannot bind %s:%u: %s", __FILE__, __LINE__,
                           address.c_str(), unsigned(port), std::strerror(errno));
        stop();
        return false;
    }
    port_ = ntohs(addr.sin_port);
    shift_ = shiftSeconds;
    thread_ = std::make_unique<boost::thread>(&SntpResponder::Run, this);
    return true;
}

void SntpResponder::stop() {
    if (thread_) {
        char b = 0;
        // The byte wakes Run's poll; the write's result is not needed because join waits either
        // way.
        ssize_t ignored = ::write(wake_[1], &b, 1);
        (void)ignored;
        thread_->join();
        thread_.reset();
    }
    // Each descriptor is reset to -1, so a second stop or the destructor closes nothing twice.
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SntpResponder::Run() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A poll error other than EINTR ends the thread.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the pipe ends the thread, hangup included.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        uint8_t request[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            continue;
        // The receive time is read before the reply is built and the transmit time after, so
        // transmit is the later reading.
        SntpTimestamp received = shifted(sntpNow(), shift_);
        auto reply = buildSntpReply(request, static_cast<size_t>(n), received, shifted(sntpNow(), shift_));
        if (!reply)
            continue;           // not a client request: no answer
        answered_.fetch_add(1); // before the reply, so that whoever gets it sees the count
        ::sendto(fd_, reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
                 fromLen);
    }
}
