// The other end of a loopback connection, driven by the test: a listener on a
// port the kernel picks, and the accepted peer with plain blocking calls.
#pragma once

#include "net/framedecoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Polls the condition until it holds or the time is up.
template <class F> bool waitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // Sleeps 1 ms between checks. False is returned only after a check fails with the deadline
    // already passed, so a condition that holds at once returns true without sleeping.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes two big-endian 32-bit words, size then opcode, then the payload. By default the size is
// the payload length plus the 4 opcode bytes: a 3-byte payload gives 00 00 00 07. Passing size
// lets a test send a header that disagrees with its payload. UINT32_MAX itself is taken as the
// default.
inline std::vector<uint8_t> frameBytes(uint32_t opcode, const std::vector<uint8_t>& payload,
                                       uint32_t size = UINT32_MAX) {
    if (size == UINT32_MAX)
        size = uint32_t(payload.size() + 4);
    std::vector<uint8_t> f;
    for (uint32_t v : {size, opcode})
        for (int s = 24; s >= 0; s -= 8)
            f.push_back(uint8_t(v >> s));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

class Peer {
public:
    // Owns fd and closes it in the destructor; TCP_NODELAY sends small test frames at once. fd is
    // -1 when accept failed, and valid() reports that.
    explicit Peer(int fd) : fd_(fd) {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Peer() { close(); }
    bool valid() const { return fd_ >= 0; }

    void send(const std::vector<uint8_t>& bytes) { send(bytes.data(), bytes.size()); }
    void send(const uint8_t* p, size_t n) {
        // Loops until every byte is written or a call fails, and a failure ends it silently.
        // MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising
        // SIGPIPE.
        while (n > 0) {
            ssize_t s = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (s <= 0)
                return;
            p += s;
            n -= size_t(s);
        }
    }
    // The next frame from the game, or null on end of stream or time-out.
    std::unique_ptr<WorldPacket> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // The time-out covers each wait for data, not the whole frame, so a frame trickling in
            // can take longer in total.
            if (::poll(&p, 1, int(timeout.count())) <= 0)
                return nullptr;
            // Receives straight into the decoder's buffer, no more than it reports missing.
            ssize_t n = ::recv(fd_, decoder_.target(), decoder_.missing(), 0);
            if (n <= 0)
                return nullptr;
            FrameDecoder::Result r = decoder_.commit(size_t(n));
            if (r == FrameDecoder::Result::Packet)
                return decoder_.takePacket();
            // Any decoder result other than a packet or a request for more bytes ends the read
            // with null.
            if (r != FrameDecoder::Result::NeedMore)
                return nullptr;
        }
    }
    // True once the game has closed its side (end of stream or reset).
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        uint8_t buf[4096];
        // Discards any data still arriving and returns true on the first read of zero bytes or an
        // error. Polling in 100 ms slices rechecks the deadline regularly.
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }
    // Closes with a reset instead of an orderly end.
    void reset() {
        // Linger on with zero time makes close drop unsent data and send a reset instead of an
        // orderly end.
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    // Holds a partly received frame between readFrame calls.
    FrameDecoder decoder_{1u << 24};
};

class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::string port() const { return std::to_string(port_); }
    // Polling first keeps a test from hanging in accept, returning null on time-out. A failed
    // accept still yields a Peer, whose valid() is false.
    std::unique_ptr<Peer> accept(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            return nullptr;
        return std::make_unique<Peer>(::accept(fd_, nullptr, nullptr));
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
