// The relay path of zelvikfootball-server beside redis: one player's kick fanned
// out to both players of its match, against PUBLISH to a channel with two
// subscribers, at 1, 50 and 500 concurrent matches, with the same message size
// and the same client; then resident memory with 10,000 idle logged-in players.
//
//   bench_server_relay [--seconds S] [--idle N] [--matches 1,50,500] [--server PATH]
//
// --server runs another build of the server (an older one, for a before and
// after on one machine) instead of this build's.
// Both servers are started here on loopback ports picked here and stopped by
// their pids. Run it from the repository root (the server reads Data/).
#include "net/framedecoder.h"
#include "net/messages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time from a to b in seconds, as a double.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The servers this run started, stopped also when it gives up.
std::vector<pid_t> children;

// Sends SIGTERM to every server still listed in children and reaps each one before exiting with
// status 1, so a failed run does not leave servers or redis running.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_server_relay: %s\n", why.c_str());
    for (pid_t pid : children) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::exit(1);
}

// Binds a socket to loopback with port 0, which the kernel fills with a free ephemeral port. It
// reads that port back, closes the socket and returns the port for a server to listen on.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        die("no free port");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The socket is made once and only connect is retried. TCP_NODELAY is set so that small frames go
// out at once rather than waiting to be coalesced.
int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        die(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Up to 200 tries 20 ms apart, about 4 s, while a freshly started server is not yet listening.
    // Only ECONNREFUSED and EAGAIN are retried; any other error stops at once and dies with its
    // errno text.
    for (int i = 0; i < 200; ++i) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        if (errno != ECONNREFUSED && errno != EAGAIN)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    die("cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno));
}

// Writes all n bytes, looping over partial writes. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE.
void sendAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        // On a non-blocking socket with a full buffer this spins with yield until the kernel takes
        // more, so callers block even on sockets that drive has made non-blocking.
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            std::this_thread::yield();
            continue;
        }
        if (w <= 0)
            die(std::string("send: ") + std::strerror(errno));
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Frame layout: a 4-byte big-endian size that counts the opcode word plus the payload, then a
// 4-byte big-endian opcode, then the payload. For example, a 12-byte payload gives size 16 and a
// 20-byte frame. idlePlayers parses this same header by hand.
std::vector<uint8_t> frameOf(const WorldPacket& p) {
    uint32_t size = static_cast<uint32_t>(p.size() + 4), op = p.getOpcode();
    std::vector<uint8_t> f(8 + p.size());
    for (int i = 0; i < 4; ++i) {
        f[i] = uint8_t(size >> (24 - 8 * i));
        f[4 + i] = uint8_t(op >> (24 - 8 * i));
    }
    if (p.size())
        std::memcpy(f.data() + 8, p.contents(), p.size());
    return f;
}

// Reads frames from a blocking socket until one with the opcode arrives.
std::unique_ptr<WorldPacket> waitFrame(int fd, FrameDecoder& dec, uint32_t opcode) {
    for (;;) {
        uint8_t buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            die("server closed a connection during set-up");
        const uint8_t* d = buf;
        size_t left = static_cast<size_t>(n);
        // Only the first frame with the wanted opcode is kept. Every other frame decoded from this
        // read, including any later one after the match, is dropped. A partial frame stays in the
        // decoder for the next call.
        std::unique_ptr<WorldPacket> found;
        while (left > 0) {
            // feed consumes from d and left; NeedMore means the rest of this read has been taken
            // into the decoder.
            FrameDecoder::Result r = dec.feed(d, left);
            if (r == FrameDecoder::Result::Packet) {
                auto p = dec.takePacket();
                if (p->getOpcode() == opcode && !found)
                    found = std::move(p);
            } else if (r != FrameDecoder::Result::NeedMore) {
                die("bad frame from the server");
            }
        }
        if (found)
            return found;
    }
}

// Returns VmRSS from /proc/<pid>/status in kB, or -1 if the line is not there (for example, when
// the process is gone).
long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A process started with fork and execvp. execvp searches PATH, so "redis-server" works without a
// path. The child's stdout and stderr go to the log, and exit code 127 means exec failed. That
// failure is only seen later, when connectTo gives up on the port.
struct Child {
    pid_t pid = -1;
    void start(const std::vector<std::string>& argv, const std::string& log) {
        pid = fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> a;
            for (const std::string& s : argv)
                a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        if (pid < 0)
            die("fork failed");
        children.push_back(pid);
    }
    // Sends SIGTERM, waits for the exit and removes the pid from children, so die never signals a
    // reaped pid. The destructor does the same, so a Child going out of scope stops its process.
    void stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
        children.erase(std::remove(children.begin(), children.end(), pid), children.end());
        pid = -1;
    }
    ~Child() { stop(); }
};

// One relay under load: `sender` emits messages, `a` and `b` receive each one;
// latency is taken at `b`, in send order.
struct Lane {
    // For server lanes the host is both sender and a, because it gets its own kick back. For redis
    // lanes sender is a separate publishing connection.
    int sender = -1, a = -1, b = -1;
    std::vector<uint8_t> message; // what the sender writes
    // Messages sent and not yet counted at b. topUp refills this to the window, and each message
    // counted at b pops the oldest send time.
    size_t inFlight = 0;
    std::deque<Clock::time_point> sent;
    // Bytes left over after dividing a receiver's total by the message size. They count toward the
    // next message.
    size_t bufA = 0, bufB = 0; // bytes of a partial message
};

struct Result {
    // perSecond counts deliveries at both receivers, so one kick or PUBLISH adds two. p50 and p99
    // are in microseconds.
    double perSecond = 0, p50 = 0, p99 = 0;
};

// Drives every lane with `window` messages outstanding for `duration` seconds;
// each receiver gets `deliverBytes` per message.
Result drive(std::vector<Lane>& lanes, size_t deliverBytes, bool senderReplies, double duration,
             size_t window) {
    // Each registered socket gets a Ref index as its epoll data. Role 0 is the sender, and it is
    // registered only when it expects replies and is not also receiver a. Game lanes register two
    // sockets each; redis lanes register three.
    int ep = epoll_create1(0);
    struct Ref {
        size_t lane;
        int role; // 0 sender, 1 a, 2 b
    };
    std::vector<Ref> refs;
    refs.reserve(lanes.size() * 3);
    for (size_t i = 0; i < lanes.size(); ++i) {
        int fds[3] = {lanes[i].sender, lanes[i].a, lanes[i].b};
        for (int r = 0; r < 3; ++r) {
            if (r == 0 && (fds[0] == fds[1] || !senderReplies))
                continue;
            refs.push_back({i, r});
        }
    }
    for (size_t k = 0; k < refs.size(); ++k) {
        const Lane& l = lanes[refs[k].lane];
        int fd = refs[k].role == 0 ? l.sender : refs[k].role == 1 ? l.a : l.b;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = k;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    uint64_t delivered = 0;
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
    auto topUp = [&](Lane& l) {
        while (l.inFlight < window) {
            // sendAll may spin here if the sender's buffer is full. No window is refilled until b
            // has seen a message.
            sendAll(l.sender, l.message.data(), l.message.size());
            l.sent.push_back(Clock::now());
            ++l.inFlight;
        }
    };
    for (Lane& l : lanes)
        topUp(l);
    std::vector<epoll_event> events(1024);
    static uint8_t buf[1 << 16];
    bool stopping = false;
    auto tEnd = end;
    while (true) {
        auto now = Clock::now();
        // The run stops at the first check after the deadline, and tEnd is that moment. With the
        // 100 ms epoll timeout, this can be up to one wait plus the processing of its events later
        // than end.
        if (!stopping && now >= end) {
            stopping = true;
            tEnd = now;
        }
        if (stopping)
            break;
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < n; ++e) {
            const Ref& ref = refs[events[e].data.u64];
            Lane& l = lanes[ref.lane];
            int fd = ref.role == 0 ? l.sender : ref.role == 1 ? l.a : l.b;
            for (;;) {
                ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                if (r < 0 && (errno == EAGAIN || errno == EINTR))
                    break;
                if (r <= 0)
                    die("a server closed a connection under load");
                // PUBLISH answers with the subscriber count. Those bytes are read only so that the
                // publisher's socket never fills.
                if (ref.role == 0)
                    continue; // the publisher's replies
                size_t& partial = ref.role == 1 ? l.bufA : l.bufB;
                size_t total = partial + static_cast<size_t>(r);
                // Messages are counted by bytes, which holds because every message a receiver gets
                // is deliverBytes long. For example, with deliverBytes 30, partial 10 and a read
                // of 65, the total is 75, so two messages are counted and partial becomes 15.
                size_t count = total / deliverBytes;
                partial = total % deliverBytes;
                delivered += count;
                if (ref.role == 2) {
                    auto t = Clock::now();
                    // Latency is measured only at b. Each message counted there is matched to the
                    // oldest send time, so messages must arrive in send order.
                    for (size_t c = 0; c < count && !l.sent.empty(); ++c) {
                        latencies.push_back(seconds(l.sent.front(), t) * 1e6);
                        l.sent.pop_front();
                        --l.inFlight;
                    }
                    topUp(l);
                }
                // A short read means the socket is most likely empty, which saves a recv that
                // would return EAGAIN.
                if (static_cast<size_t>(r) < sizeof buf)
                    break;
            }
        }
    }
    ::close(ep);
    // Let what is still on the way arrive, so that the next run starts clean.
    for (Lane& l : lanes) {
        for (int fd : {l.a, l.b, l.sender}) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    // For 500 ms, reads every socket of every lane without waiting, sleeping 20 ms whenever a full
    // pass reads nothing.
    auto drainEnd = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < drainEnd) {
        bool any = false;
        for (Lane& l : lanes)
            for (int fd : {l.a, l.b, l.sender}) {
                ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                any = any || r > 0;
            }
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Clears the lanes passed in. main passes copies, so its own lanes never carry state between
    // runs.
    for (Lane& l : lanes) {
        l.sent.clear();
        l.inFlight = 0;
        l.bufA = l.bufB = 0;
    }
    Result res;
    res.perSecond = static_cast<double>(delivered) / seconds(t0, tEnd);
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        res.p50 = latencies[latencies.size() / 2];
        // p99 index = size*99/100, capped at the last element. For example, 1000 samples give
        // index 990.
        res.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return res;
}

struct GamePlayer {
    int fd;
    FrameDecoder dec{1000000};
    // The account id from the login answer; startMatch uses it to name the invitee and the host.
    uint32_t id = 0;
};

void login(GamePlayer& p, const std::string& name) {
    // Blocking login with password "pw". Frames before the answer, such as announcements of other
    // players, are discarded by waitFrame.
    auto f = frameOf(CmsgAuth(AuthRequest{name, "pw"}).encode());
    sendAll(p.fd, f.data(), f.size());
    auto r = waitFrame(p.fd, p.dec, SMSG_AUTH_RESPONSE);
    SmsgAuthResponse a;
    if (!SmsgAuthResponse::decode(*r, a))
        die("bad auth response");
    p.id = a.id;
}

// Two players in a running match; the host kicks.
void startMatch(GamePlayer& host, GamePlayer& guest) {
    // The order follows the handshake: invite, then the guest sees SMSG_INVITED and accepts, then
    // both see SMSG_ACCEPTED, then both send ready, then both wait for SMSG_START.
    auto send = [](GamePlayer& p, const WorldPacket& pk) {
        auto f = frameOf(pk);
        sendAll(p.fd, f.data(), f.size());
    };
    send(host, CmsgInvite(InviteRequest{0, 1, guest.id}).encode());
    waitFrame(guest.fd, guest.dec, SMSG_INVITED);
    send(guest, CmsgAccept(AcceptRequest{host.id, 1}).encode());
    waitFrame(host.fd, host.dec, SMSG_ACCEPTED);
    waitFrame(guest.fd, guest.dec, SMSG_ACCEPTED);
    ReadyRequest h, g;
    const double hx[5][2] = {{450, 75}, {600, 470}, {250, 230}, {650, 230}, {450, 400}};
    for (uint32_t i = 0; i < 5; ++i) {
        h.pieces.push_back(PiecePosition{i, Vec2d(hx[i][0], hx[i][1])});
        // The guest's pieces 5 to 9 mirror the host's pieces 0 to 4 in y around 1200. For example,
        // host piece 0 at (450, 75) gives guest piece 5 at (450, 1125).
        g.pieces.push_back(PiecePosition{i + 5, Vec2d(hx[i][0], 1200 - hx[i][1])});
    }
    send(host, CmsgReady(h).encode());
    send(guest, CmsgReady(g).encode());
    waitFrame(host.fd, host.dec, SMSG_START);
    waitFrame(guest.fd, guest.dec, SMSG_START);
}

// Reads whatever a set of sockets has, so that broadcasts never back up.
void drainAll(const std::vector<int>& fds) {
    // MSG_DONTWAIT lets this read blocking sockets without stalling. Each socket is read until it
    // is empty or fails.
    static uint8_t buf[1 << 16];
    for (int fd : fds)
        while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
}

// Reads exactly n bytes from a blocking socket.
void readExactly(int fd, uint8_t* out, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, out, n, 0);
        if (r <= 0)
            die("the server closed an idle player");
        out += r;
        n -= static_cast<size_t>(r);
    }
}

// Logs `n` connections in and leaves them idle. Each login is announced to
// everyone already there; those announcements wait in the sockets until all
// are in, and are then read to the end, so that the server's queues are empty
// when its memory is taken.
std::vector<int> idlePlayers(uint16_t port, size_t n) {
    // Logins go in batches of 100. All of a batch's logins are sent first, and then each answer is
    // read in order.
    std::vector<int> fds;
    while (fds.size() < n) {
        size_t first = fds.size(), batch = std::min<size_t>(100, n - fds.size());
        for (size_t b = 0; b < batch; ++b) {
            int fd = connectTo(port);
            fds.push_back(fd);
            auto f = frameOf(CmsgAuth(AuthRequest{"idle" + std::to_string(first + b), "pw"}).encode());
            sendAll(fd, f.data(), f.size());
        }
        // A player's own answer comes before any announcement of a later one.
        for (size_t i = first; i < fds.size(); ++i) {
            uint8_t header[8];
            readExactly(fds[i], header, 8);
            uint32_t size = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                            (uint32_t(header[2]) << 8) | header[3];
            uint32_t op = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) |
                          (uint32_t(header[6]) << 8) | header[7];
            // size counts the 4-byte opcode, so the payload is size minus 4. Sizes under 4 or over
            // 4096 are refused here rather than allocated.
            if (op != SMSG_AUTH_RESPONSE || size < 4 || size > 4096)
                die("login refused for an idle player");
            std::vector<uint8_t> payload(size - 4);
            readExactly(fds[i], payload.data(), payload.size());
        }
        // Keep the kernel's buffers from filling: read the announcements now and then.
        if (fds.size() % 1000 == 0)
            drainAll(fds);
    }
    // About 1 s of draining at the end, so that announcements still queued in the server reach the
    // sockets and are read.
    for (int round = 0; round < 50; ++round) {
        drainAll(fds);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fds;
}

} // namespace

int main(int argc, char** argv) {
    double duration = 3.0;
    size_t idle = 10000;
    std::vector<size_t> matchCounts = {1, 50, 500};
    std::string serverBin = std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-server";
    // Options are read in pairs. A lone last argument is ignored, and unknown names die.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            duration = std::atof(argv[i + 1]);
        else if (a == "--server")
            serverBin = argv[i + 1];
        else if (a == "--idle")
            idle = static_cast<size_t>(std::atol(argv[i + 1]));
        else if (a == "--matches") {
            matchCounts.clear();
            std::string s = argv[i + 1];
            // Splits on commas. For example, "1,50,500" gives 1, 50 and 500; the last piece runs
            // to the end of the string, because substr with npos takes the rest.
            for (size_t p = 0; p < s.size();) {
                size_t q = s.find(',', p);
                matchCounts.push_back(static_cast<size_t>(std::atol(s.substr(p, q - p).c_str())));
                p = q == std::string::npos ? s.size() : q + 1;
            }
        } else
            die("unknown argument " + a);
    }
    std::signal(SIGPIPE, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Raises the soft descriptor limit to the hard one. The next check then gives up before
    // anything is started if the limit is under these bounds.
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    size_t maxMatches = *std::max_element(matchCounts.begin(), matchCounts.end());
    if (lim.rlim_cur < 3 * maxMatches + 100 || lim.rlim_cur < idle + 100)
        die("the descriptor limit " + std::to_string(lim.rlim_cur) + " is too low for this run");

    char dirTmpl[] = "/tmp/zelvik-bench-server-XXXXXX";
    std::string dir = mkdtemp(dirTmpl);
    uint16_t gamePort = freePort();
    uint16_t redisPort = freePort();
    // One cap for connections and clients on every server. With the defaults it is 4*10000 + 4*500
    // + 100 = 42100.
    const std::string big = std::to_string(4 * idle + 4 * maxMatches + 100);
    Child game, redis;
    // Rate limits and timeouts are set high enough that neither the relay flood nor the slow idle
    // login wave is throttled or dropped. Hash cost is set to one operation and 8192 memory so
    // that logins are cheap.
    game.start({serverBin,
                "--listen",
                "127.0.0.1:" + std::to_string(gamePort),
                "--db",
                dir + "/bench.db",
                "--data",
                "Data",
                "--hash-ops",
                "1",
                "--hash-mem",
                "8192",
                "--max-connections",
                big,
                "--max-per-address",
                big,
                "--msg-rate",
                "1000000",
                "--msg-burst",
                "1000000",
                "--kick-rate",
                "1000000",
                "--idle-timeout",
                "100000",
                "--login-timeout",
                "100000",
                "--no-sntp"},
               dir + "/server.log");
    // No persistence, and redis stays in the foreground, so the pid that Child holds is redis
    // itself and SIGTERM reaches it.
    redis.start({"redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save", "",
                 "--appendonly", "no", "--maxclients", big, "--daemonize", "no", "--dir", dir},
                dir + "/redis.log");

    // The kick as the clients send it, and as both players get it back.
    std::vector<uint8_t> kick = frameOf(CmsgKick(KickRequest{1, Vec2d(3, 4)}).encode());
    // The size of the kick frame each player gets back. drive counts server deliveries in units of
    // this size.
    const size_t relayed = frameOf(SmsgKick(Kick{1.0, 1, Vec2d(3, 4)}).encode()).size();
    // PUBLISH of a payload as long as the relayed kick.
    std::string payload(relayed, 'k');
    auto publish = [&](const std::string& channel) {
        // A RESP array: PUBLISH, the channel and the payload, each as a length-prefixed bulk
        // string.
        std::string cmd = "*3\r\n$7\r\nPUBLISH\r\n$" + std::to_string(channel.size()) + "\r\n" + channel +
                          "\r\n$" + std::to_string(payload.size()) + "\r\n" + payload + "\r\n";
        return std::vector<uint8_t>(cmd.begin(), cmd.end());
    };
    // Names of one length, so that every subscriber's messages are of one size.
    auto channelName = [](size_t i) {
        char name[32];
        // Names "m00000", "m00001" and so on are six characters up to 99999 lanes, so every lane's
        // messages are of one size.
        std::snprintf(name, sizeof name, "m%05zu", i);
        return std::string(name);
    };
    auto messageBytes = [&](const std::string& channel) {
        // The size of the "message" push that redis sends each subscriber. Since every channel
        // name has the same length, channel 0 gives the size for all lanes.
        return std::string("*3\r\n$7\r\nmessage\r\n$" + std::to_string(channel.size()) + "\r\n" + channel +
                           "\r\n$" + std::to_string(payload.size()) + "\r\n" + payload + "\r\n")
            .size();
    };

    std::printf(
        "relay: one kick of %zu bytes fanned out to both players (%zu bytes each) vs redis PUBLISH of a "
        "%zu-byte payload to two subscribers; %zu in flight per match, %.1f s per run\n\n",
        kick.size(), relayed, payload.size(), static_cast<size_t>(4), duration);
    std::printf("| matches | server msg/s | server p50 us | server p99 us | redis msg/s | redis p50 us | "
                "redis p99 us |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);

    std::vector<std::unique_ptr<GamePlayer>> players;
    std::vector<Lane> gameLanes, redisLanes;
    std::vector<int> redisFds;
    // Keeps names unique across match counts, for example bh0 and bg0, then bh1 and bg1.
    int serial = 0;
    for (size_t matches : matchCounts) {
        // Lanes persist from one match count to the next, so going from 1 to 50 to 500 adds only
        // the missing matches.
        while (gameLanes.size() < matches) {
            auto h = std::make_unique<GamePlayer>(), g = std::make_unique<GamePlayer>();
            h->fd = connectTo(gamePort);
            g->fd = connectTo(gamePort);
            login(*h, "bh" + std::to_string(serial));
            login(*g, "bg" + std::to_string(serial++));
            std::vector<int> all;
            for (auto& p : players)
                all.push_back(p->fd);
            // Each new login is announced to players already in. Reading those announcements
            // before the handshake keeps the older sockets from backing up.
            drainAll(all);
            startMatch(*h, *g);
            Lane l;
            l.message = kick;
            l.sender = l.a = h->fd;
            l.b = g->fd;
            gameLanes.push_back(l);
            players.push_back(std::move(h));
            players.push_back(std::move(g));
        }
        // Also drains the pair added last, whose sockets hold the other's announcements and match
        // set-up.
        drainAll([&] {
            std::vector<int> all;
            for (auto& p : players)
                all.push_back(p->fd);
            return all;
        }());
        while (redisLanes.size() < matches) {
            std::string ch = channelName(redisLanes.size());
            Lane l;
            l.message = publish(ch);
            l.sender = connectTo(redisPort);
            l.a = connectTo(redisPort);
            l.b = connectTo(redisPort);
            std::string sub = "*2\r\n$9\r\nSUBSCRIBE\r\n$" + std::to_string(ch.size()) + "\r\n" + ch + "\r\n";
            for (int fd : {l.a, l.b}) {
                sendAll(fd, sub.data(), sub.size());
                // The subscription confirmation.
                std::string conf =
                    "*3\r\n$9\r\nsubscribe\r\n$" + std::to_string(ch.size()) + "\r\n" + ch + "\r\n:1\r\n";
                // Only the length of the confirmation is read, as the sign that the subscription
                // is in place; its bytes are not compared.
                std::vector<char> got(conf.size());
                size_t have = 0;
                while (have < got.size()) {
                    ssize_t r = ::recv(fd, got.data() + have, got.size() - have, 0);
                    if (r <= 0)
                        die("redis subscription failed");
                    have += static_cast<size_t>(r);
                }
            }
            redisLanes.push_back(l);
        }
        // The server's run of each match trails the clock by a second (its
        // report window) and plays the last second's kicks after the relay
        // stops: without a pause that work (some 70 ms of its CPU at 50
        // matches) fell into redis's timed run. Each side is timed only after
        // the other has had as long to settle.
        const auto settle = std::chrono::milliseconds(1500);
        // Runs on copies of the first `matches` lanes, so that drive's resets and counters stay
        // local to this run.
        std::vector<Lane> gl(gameLanes.begin(), gameLanes.begin() + static_cast<long>(matches));
        Result ours = drive(gl, relayed, false, duration, 4);
        std::this_thread::sleep_for(settle);
        std::vector<Lane> rl(redisLanes.begin(), redisLanes.begin() + static_cast<long>(matches));
        // senderReplies is true because every PUBLISH gets an integer reply that must be read.
        Result theirs = drive(rl, messageBytes(channelName(0)), true, duration, 4);
        std::this_thread::sleep_for(settle);
        std::printf("| %zu | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |\n", matches, ours.perSecond, ours.p50,
                    ours.p99, theirs.perSecond, theirs.p50, theirs.p99);
        std::fflush(stdout);
    }

    // Memory with idle players: fresh servers, so that the relay runs leave nothing behind.
    for (auto& p : players)
        ::close(p->fd);
    for (Lane& l : redisLanes)
        for (int fd : {l.sender, l.a, l.b})
            ::close(fd);
    game.stop();
    redis.stop();
    // The server ran every match itself and recorded it: a record is made only
    // for a match the server runs, and has every kick relayed.
    {
        size_t files = 0, ended = 0;
        uintmax_t bytes = 0;
        std::error_code ec;
        // Counts records and their bytes. A file that ends in the 8 bytes "ZFRINDEX" counts as
        // ended. Every match started must have produced exactly one file.
        for (const auto& f : std::filesystem::directory_iterator(dir + "/records", ec)) {
            ++files;
            bytes += f.file_size(ec);
            std::ifstream in(f.path(), std::ios::binary);
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ended += all.size() >= 8 && all.compare(all.size() - 8, 8, "ZFRINDEX") == 0;
        }
        std::printf("\nserver: referee and records on: %zu match records (%zu ended at shutdown), %.1f MB\n",
                    files, ended, static_cast<double>(bytes) / 1e6);
        if (files != gameLanes.size())
            die("expected " + std::to_string(gameLanes.size()) + " match records, found " +
                std::to_string(files));
    }
    if (idle > 0) {
        uint16_t port = freePort();
        Child fresh;
        fresh.start({serverBin,
                     "--listen",
                     "127.0.0.1:" + std::to_string(port),
                     "--db",
                     dir + "/idle.db",
                     "--data",
                     "Data",
                     "--hash-ops",
                     "1",
                     "--hash-mem",
                     "8192",
                     "--max-connections",
                     big,
                     "--max-per-address",
                     big,
                     "--msg-rate",
                     "1000000",
                     "--msg-burst",
                     "1000000",
                     "--idle-timeout",
                     "100000",
                     "--no-sntp"},
                    dir + "/idle.log");
        // Waits 300 ms for the server to start before taking its resident memory as the empty
        // baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long base = rssKb(fresh.pid);
        auto t = Clock::now();
        // Times the whole login wave. This includes the announcements, so it grows faster than
        // linearly with the number of players.
        std::vector<int> fds = idlePlayers(port, idle);
        double took = seconds(t, Clock::now());
        // Idle for a while: the server hands memory freed after the login wave back.
        std::this_thread::sleep_for(std::chrono::seconds(11));
        long ours = rssKb(fresh.pid);
        for (int fd : fds)
            ::close(fd);
        fresh.stop();

        uint16_t rport = freePort();
        Child r;
        r.start({"redis-server", "--port", std::to_string(rport), "--bind", "127.0.0.1", "--save", "",
                 "--appendonly", "no", "--maxclients", big, "--daemonize", "no", "--dir", dir},
                dir + "/redis-idle.log");
        std::vector<int> rfds;
        rfds.push_back(connectTo(rport));
        // The baseline is taken with one client connected. The loop then brings the total to
        // exactly idle clients.
        long rbase = rssKb(r.pid);
        const char ping[] = "*1\r\n$4\r\nPING\r\n";
        for (size_t i = 1; i < idle; ++i)
            rfds.push_back(connectTo(rport));
        for (int fd : rfds)
            sendAll(fd, ping, sizeof ping - 1);
        // Each client reads the 7-byte "+PONG\r\n" reply, which shows that redis has taken every
        // connection before its memory is read.
        for (int fd : rfds) {
            char pong[8];
            size_t have = 0;
            while (have < 7) {
                ssize_t k = ::recv(fd, pong + have, 7 - have, 0);
                if (k <= 0)
                    die("redis dropped an idle client");
                have += static_cast<size_t>(k);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long theirs = rssKb(r.pid);
        for (int fd : rfds)
            ::close(fd);
        r.stop();
        std::printf(
            "\n| idle connections | server RSS MB (empty) | redis RSS MB (empty) |\n|---:|---:|---:|\n");
        std::printf("| %zu logged-in players / plain clients | %.1f (%.1f) | %.1f (%.1f) |\n", idle,
                    ours / 1024.0, base / 1024.0, theirs / 1024.0, rbase / 1024.0);
        std::printf(
            "(logging the %zu players in took %.1f s: each login is announced to everyone already there)\n",
            idle, took);
    }
    // Removes the scratch folder with the databases, logs and records; a failure is only reported.
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
