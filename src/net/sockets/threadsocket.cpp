/*
 * Adds a receive thread to the socket: start connects and launches receiveLoop, which fills the
 * read target exactly, calls onRead and repeats. The loop ends on the peer's close, a receive
 * error, endConnection or stop. Stop sets stopping_ and interrupts before its shutdown, so the
 * loop returns without onDisconnect; every other ending goes through setDisconnected and then
 * onDisconnect.
 */
#include "net/sockets/threadsocket.h"

#include "base/log.h"

#include <boost/thread/thread.hpp>

#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace Sockets {

ThreadSocket::ThreadSocket(uint8_t* buffer, int32_t size) : readBuffer_(buffer), readSize_(size) {}

ThreadSocket::~ThreadSocket() {
    stop();
}

void ThreadSocket::setReadTarget(uint8_t* buffer, int32_t size) {
    readBuffer_ = buffer;
    readSize_ = size;
}

void ThreadSocket::joinThread() {
    if (!thread_)
        return;
    // A stop from inside onRead or onDisconnect runs on the receive thread itself, where join
    // would wait forever, so the thread is detached instead.
    if (thread_->get_id() == boost::this_thread::get_id()) {
        thread_->detach(); // Stop from a handler: the thread ends when the handler returns
    } else if (thread_->joinable()) {
        thread_->join();
    }
    thread_.reset();
}

bool ThreadSocket::start(const std::string& host, const std::string& service) {
    // The thread of an ended connection is gone or about to go; wait for it so
    // that it cannot touch the new connection.
    if (isConnected()) {
        // The receive thread of a live connection would never end: refuse.
        mainLog.writeError("%s, line %i\nThe socket is already connected", __FILE__, __LINE__);
        return false;
    }
    // The previous receive thread must be gone before connect stores a new descriptor that it
    // could otherwise read.
    joinThread();
    // Clears the old reason so that disconnectReason describes only the connection starting now.
    setDisconnectReason(std::string());
    if (!connect(host, service))
        return false;
    stopping_ = false;
    endRequested_ = false;
    try {
        thread_ = std::make_unique<boost::thread>(&ThreadSocket::receiveLoop, this);
    } catch (const boost::thread_resource_error& e) {
        mainLog.writeError("%s, line %i\nCan not run the thread: %s", __FILE__, __LINE__, e.what());
        return false;
    }
    return true;
}

void ThreadSocket::stop() {
    stopping_ = true;
    if (thread_)
        thread_->interrupt();
    shutdown(); // wakes a blocked recv
    joinThread();
    close();
}

void ThreadSocket::setDisconnectReason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(reasonMutex_);
    reason_ = reason;
}

std::string ThreadSocket::disconnectReason() const {
    std::lock_guard<std::mutex> lock(reasonMutex_);
    return reason_;
}

void ThreadSocket::receiveLoop() {
    // Read once for the whole loop; shutdown leaves the descriptor open, so a recv woken by it
    // returns 0 or an error instead of reading another file.
    const int fd = handle();
    for (;;) {
        assert(readBuffer_ != nullptr && "buffer != NULL");
        assert(readSize_ > 0 && "size > 0");
        int32_t received = 0;
        while (received < readSize_) {
            ssize_t n = ::recv(fd, readBuffer_ + received, static_cast<size_t>(readSize_ - received), 0);
            // errno is saved at once because the checks below may change it.
            int err = errno;
            // Checked before n, so a recv woken by stop's shutdown ends the loop without a log
            // line or onDisconnect.
            if (stopping_ || boost::this_thread::interruption_requested())
                return;
            if (n < 0) {
                if (err == EINTR)
                    continue;
                mainLog.writeError("%s, line %i\n%s: Error No %li\n", __FILE__, __LINE__, "recv failed",
                                   static_cast<long>(err));
                setDisconnectReason(err == ECONNRESET ? "the connection was reset"
                                                      : std::string("receive error: ") + std::strerror(err));
                shutdown();
                setDisconnected();
                onDisconnect();
                return;
            }
            // Zero bytes is the peer's orderly close; reason_ stays empty, which is how
            // disconnectReason tells that the server closed it.
            if (n == 0) {
                setDisconnected();
                onDisconnect();
                return;
            }
            received += static_cast<int32_t>(n);
        }
        onRead();
        if (endRequested_) {
            shutdown();
            setDisconnected();
            onDisconnect();
            return;
        }
    }
}

} // namespace Sockets
