// Round trip of a ping and its pong over loopback: through WorldSocket (the
// send path, the receive thread, the framing and the wake-up of the waiting
// thread) and, as the baseline, the same frames with plain blocking calls on
// one thread. Reports the median and the 99th percentile of the round trips.
#include <benchmark/benchmark.h>

#include "net/clientsession.h"
#include "net/framedecoder.h"
#include "net/messages.h"
#include "net/timer.h"
#include "net/worldsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Loops because send may take only part of the buffer. On a return of zero or less it stops and
// leaves the rest unsent, so the caller only sees this as a reply that never comes. MSG_NOSIGNAL
// keeps a closed peer from raising SIGPIPE.
void sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t s = ::send(fd, p, n, MSG_NOSIGNAL);
        if (s <= 0)
            return;
        p += s;
        n -= size_t(s);
    }
}

// Builds the wire frame: a 4-byte size, a 4-byte opcode, then the payload. The size counts the
// payload plus the opcode's 4 bytes, so an 8-byte payload gives size 12 and a 16-byte frame.
std::vector<uint8_t> frameOf(const WorldPacket& p) {
    std::vector<uint8_t> f;
    uint32_t size = uint32_t(p.size() + 4);
    // Writes each of the two words most significant byte first, shifting by 24, 16, 8 and 0.
    for (uint32_t v : {size, p.getOpcode()})
        for (int s = 24; s >= 0; s -= 8)
            f.push_back(uint8_t(v >> s));
    if (p.size())
        f.insert(f.end(), p.contents(), p.contents() + p.size());
    return f;
}

// Answers every CMSG_PING of one connection with the SMSG_PONG the server sends.
class EchoPeer {
public:
    // Binds loopback with a zeroed port so the kernel picks a free one, which getsockname then
    // reads back. The thread starts here and blocks in accept until a client connects.
    EchoPeer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The join returns only once run's recv sees the client close. Each benchmark must therefore
    // close or stop its connection before the peer goes out of scope.
    ~EchoPeer() {
        thread_.join();
        ::close(listen_);
    }
    std::string port() const { return std::to_string(port_); }

private:
    void run() {
        int fd = ::accept(listen_, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FrameDecoder decoder(4096);
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            const uint8_t* data = buf;
            size_t left = size_t(n);
            // The loop ends only when left reaches zero, so it depends on feed consuming through
            // data and left. One recv may hold several pings or only part of one.
            while (left > 0) {
                FrameDecoder::Result r = decoder.feed(data, left);
                if (r == FrameDecoder::Result::Packet) {
                    auto p = decoder.takePacket();
                    CmsgPing ping;
                    // A packet that is not a ping is dropped with no reply.
                    if (!CmsgPing::decode(*p, ping))
                        continue;
                    SmsgPong pong;
                    // The pong carries back only the low 32 bits of the ping's send time.
                    pong.sendTimeLow = uint32_t(ping.sendTime);
                    auto f = frameOf(pong.encode());
                    sendAll(fd, f.data(), f.size());
                } else if (r != FrameDecoder::Result::NeedMore) {
                    left = 0;
                }
            }
        }
        ::close(fd);
    }

    int listen_;
    uint16_t port_;
    std::thread thread_;
};

// Takes v by value so sorting leaves the caller's samples in order. The rank is rounded: with
// 10000 samples and q 0.99, 0.99 * 9999 + 0.5 = 9899.51 gives index 9899, and q 1.0 gives the
// maximum. Callers pass only non-empty vectors.
double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void report(benchmark::State& state, const std::vector<double>& us) {
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["max_us"] = percentile(us, 1.0);
}

void BM_WorldSocketPingPong(benchmark::State& state) {
    EchoPeer peer;
    WorldSocket socket;
    // connect fills this pointer, and this function dereferences and later deletes it.
    ClientSession* session = nullptr;
    if (!socket.connect("127.0.0.1", peer.port(), session)) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::vector<double> us;
    std::vector<double> latencyUs;
    us.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        // Read before sending, so that waitPong can tell this ping's pong from earlier ones.
        uint64_t seen = session->pongs();
        CmsgPing ping;
        ping.sendTime = uint64_t(fileTimeNow());
        ping.latency = uint32_t(session->getLatency());
        auto t0 = Clock::now();
        socket.sendPacket(ping.encode());
        if (!session->waitPong(seen, std::chrono::seconds(10))) {
            state.SkipWithError("no pong");
            break;
        }
        auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // Latency is in file-time units of 100 ns, so dividing by 10 gives microseconds: 1234
        // becomes 123.4.
        latencyUs.push_back(session->getLatency() / 10.0);
    }
    socket.stop();
    delete session;
    if (us.empty())
        return;
    report(state, us);
    // What the session itself measured from the pong (file-time units).
    state.counters["session_latency_median_us"] = percentile(latencyUs, 0.5);
}

void BM_RawSocketPingPong(benchmark::State& state) {
    EchoPeer peer;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::stoi(peer.port())));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<double> us;
    us.reserve(size_t(state.max_iterations));
    // Twelve bytes is the one pong frame this loop expects: the 8 header bytes frameOf writes plus
    // 4 bytes of payload.
    uint8_t pong[12];
    for (auto _ : state) {
        CmsgPing ping;
        ping.sendTime = uint64_t(fileTimeNow());
        auto t0 = Clock::now();
        auto f = frameOf(ping.encode());
        sendAll(fd, f.data(), f.size());
        size_t got = 0;
        while (got < sizeof pong) {
            ssize_t n = ::recv(fd, pong + got, sizeof pong - got, 0);
            // A closed or failed connection ends the read early, and the check below reports it.
            if (n <= 0)
                break;
            got += size_t(n);
        }
        auto t1 = Clock::now();
        if (got < sizeof pong) {
            state.SkipWithError("no pong");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ::close(fd);
    if (!us.empty())
        report(state, us);
}

} // namespace

// Timed by wall clock because the benchmark thread spends most of each iteration blocked, waiting
// on another thread or the kernel.
BENCHMARK(BM_WorldSocketPingPong)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocketPingPong)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
