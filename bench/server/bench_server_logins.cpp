// A login storm against zelvikfootball-server: every client connects, then all
// log in at once with new names, each reading all it is sent; then all leave
// and log in again to the accounts they made. With the accounts in an SQLite
// file, on a PostgreSQL server, and on PostgreSQL with two instances sharing a
// Redis bus (the clients split between them), with the cheapest password
// hashing so that the storage, the bus and the lobby are what is measured.
// Every client takes up the rooms extension; the lobby's rooms hold
// --room-size players (a size above --players makes one lobby of everyone).
// Frames per login count everything a client is sent until the storm has
// gone quiet: with rooms they stay within the room size plus a constant.
//
//   bench_server_logins [--players N] [--backends sqlite,postgresql,postgresql+redis] [--hash-threads N]
//                       [--room-size N]
//
// The servers (and PostgreSQL, initdb in a scratch folder, and redis-server)
// are started here on loopback ports picked here and stopped by their pids.
// Run it from the repository root (the server reads Data/).
#include "net/framedecoder.h"
#include "net/messages.h"
#include "pgserver.h"
#include "redisserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

std::vector<pid_t> serverPids;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_server_logins: %s\n", why.c_str());
    for (pid_t pid : serverPids) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::exit(1);
}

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

int connectTo(uint16_t port) {
    for (int i = 0; i < 500; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            die(std::string("socket: ") + std::strerror(errno));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    die("cannot connect to port " + std::to_string(port));
}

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

long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Client {
    int fd = -1;
    FrameDecoder decoder{1 << 20};
    bool in = false;
};

struct Storm {
    double seconds = 0;
    uint64_t frames = 0, bytes = 0;
    size_t refused = 0;
    uint64_t roomFrames = 0; // SMSG_ROOM: the room and the count online
};

// All clients connect, then all send their login at once; done when each has
// its answer. Everything they are sent is read and counted until then.
Storm storm(const std::vector<uint16_t>& ports, size_t players, const std::string& prefix,
            std::vector<Client>& clients) {
    clients.clear();
    clients.resize(players);
    for (size_t i = 0; i < players; ++i)
        clients[i].fd = connectTo(ports[i % ports.size()]);
    int ep = epoll_create1(0);
    for (size_t i = 0; i < players; ++i) {
        fcntl(clients[i].fd, F_SETFL, fcntl(clients[i].fd, F_GETFL) | O_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, clients[i].fd, &e);
    }
    Storm s;
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < players; ++i) {
        std::string name = prefix + std::to_string(i);
        std::vector<uint8_t> f = frameOf(CmsgAuth(AuthRequest{name, "pw-" + name}).encode());
        if (::send(clients[i].fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()))
            die("send");
    }
    size_t answered = 0;
    std::vector<epoll_event> events(1024);
    std::vector<uint8_t> buf(1 << 16);
    const std::vector<uint8_t> takeRooms = frameOf(CmsgExtensions(ExtensionList{{{"rooms", 1}}}).encode());
    // Until every login is answered, then until nothing came for 1.5 s (the
    // announcements of the last logins and the coalesced counts online).
    Clock::time_point lastFrame = Clock::now();
    while (answered < players || since(lastFrame) < 1.5) {
        if (since(start) > 600)
            die("the storm did not end within 600 s");
        int n =
            epoll_wait(ep, events.data(), static_cast<int>(events.size()), answered < players ? 1000 : 100);
        for (int k = 0; k < n; ++k) {
            Client& c = clients[events[k].data.u64];
            for (;;) {
                ssize_t r = ::recv(c.fd, buf.data(), buf.size(), 0);
                if (r < 0 && errno == EAGAIN)
                    break;
                if (r <= 0)
                    die("the server closed a connection");
                s.bytes += static_cast<uint64_t>(r);
                const uint8_t* d = buf.data();
                size_t left = static_cast<size_t>(r);
                while (left > 0) {
                    FrameDecoder::Result fr = c.decoder.feed(d, left);
                    if (fr == FrameDecoder::Result::NeedMore)
                        continue;
                    if (fr != FrameDecoder::Result::Packet)
                        die("bad frame from the server");
                    auto p = c.decoder.takePacket();
                    ++s.frames;
                    lastFrame = Clock::now();
                    if (p->getOpcode() == SMSG_ROOM)
                        ++s.roomFrames;
                    if (p->getOpcode() == SMSG_EXTENSIONS &&
                        ::send(c.fd, takeRooms.data(), takeRooms.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(takeRooms.size()))
                        die("send");
                    if (!c.in &&
                        (p->getOpcode() == SMSG_AUTH_RESPONSE || p->getOpcode() == SMSG_AUTH_REFUSE)) {
                        c.in = true;
                        ++answered;
                        if (p->getOpcode() == SMSG_AUTH_REFUSE)
                            ++s.refused;
                        if (answered == players)
                            s.seconds = since(start);
                    }
                }
            }
        }
    }
    ::close(ep);
    return s;
}

void leaveAll(std::vector<Client>& clients) {
    for (Client& c : clients)
        ::close(c.fd);
    clients.clear();
}

void run(const std::string& backend, size_t players, const std::string& hashThreads, size_t roomSize) {
    PgServer pg;
    RedisServer redis;
    std::string dir = "/tmp/zelvik-bench-logins-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    std::vector<std::string> shared = {"--db", dir + "/" + backend + ".db"};
    size_t instances = 1;
    if (backend == "postgresql" || backend == "postgresql+redis") {
        if (PgServer::binDir().empty()) {
            std::printf("%-17s skipped: PostgreSQL is not installed\n", backend.c_str());
            return;
        }
        std::string error;
        // fsync on, as SQLite's synchronous=FULL.
        if (!pg.start(error, true) || !pg.createDatabase("zelvik", error))
            die(error);
        shared = pg.serverArgs("zelvik");
        if (backend == "postgresql+redis") {
            if (!redis.start(error))
                die(error);
            shared.insert(shared.end(), {"--bus", redis.url()});
            instances = 2;
        }
    } else if (backend != "sqlite") {
        die("unknown backend " + backend);
    }
    std::vector<uint16_t> ports;
    for (size_t k = 0; k < instances; ++k) {
        uint16_t port = freePort();
        ports.push_back(port);
        std::vector<std::string> argv = {std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-server",
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--data",
                                         "Data",
                                         "--no-sntp",
                                         "--hash-ops",
                                         "1",
                                         "--hash-mem",
                                         "8192",
                                         "--max-per-address",
                                         "1000000",
                                         "--max-connections",
                                         "1000000",
                                         "--records",
                                         dir + "/records",
                                         "--room-size",
                                         std::to_string(roomSize)};
        if (!hashThreads.empty())
            argv.insert(argv.end(), {"--hash-threads", hashThreads});
        argv.insert(argv.end(), shared.begin(), shared.end());
        std::vector<char*> a;
        for (std::string& s : argv)
            a.push_back(&s[0]);
        a.push_back(nullptr);
        std::string log = dir + "/server-" + backend + "-" + std::to_string(k) + ".log";
        pid_t pid = fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execv(a[0], a.data());
            _exit(127);
        }
        if (pid < 0)
            die("fork failed");
        serverPids.push_back(pid);
        ::close(connectTo(port));
    }
    std::vector<Client> clients;
    Storm fresh = storm(ports, players, "n", clients);
    std::vector<long> rss;
    for (pid_t pid : serverPids)
        rss.push_back(rssKb(pid));
    leaveAll(clients);
    // The lobbies (and the bus) forget them before they come back.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Storm again = storm(ports, players, "n", clients);
    leaveAll(clients);
    for (pid_t pid : serverPids) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    serverPids.clear();
    std::string memory;
    for (long kb : rss)
        memory += (memory.empty() ? "" : " + ") + std::to_string(kb / 1024) + " MB";
    std::printf("%-17s %6zu players on %zu, rooms of %zu: new accounts %7.2f s (%6.0f/s), returning %7.2f s "
                "(%6.0f/s); "
                "%.1f frames (%.1f of them SMSG_ROOM) and %.0f bytes per login; refused %zu+%zu; server %s\n",
                backend.c_str(), players, instances, roomSize, fresh.seconds, players / fresh.seconds,
                again.seconds, players / again.seconds, double(fresh.frames) / players,
                double(fresh.roomFrames) / players, double(fresh.bytes) / players, fresh.refused,
                again.refused, memory.c_str());
    std::fflush(stdout);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
}

} // namespace

int main(int argc, char** argv) {
    size_t players = 2000;
    std::string backends = "sqlite,postgresql,postgresql+redis", hashThreads;
    size_t roomSize = 200;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (i + 1 >= argc)
            die("usage: bench_server_logins [--players N] [--backends sqlite,postgresql,postgresql+redis] "
                "[--hash-threads N] [--room-size N]");
        std::string v = argv[++i];
        if (k == "--players")
            players = std::strtoul(v.c_str(), nullptr, 10);
        else if (k == "--backends")
            backends = v;
        else if (k == "--hash-threads")
            hashThreads = v;
        else if (k == "--room-size")
            roomSize = std::strtoul(v.c_str(), nullptr, 10);
        else
            die("unknown option " + k);
    }
    if (players == 0 || players > 100000)
        die("--players: 1 to 100000");
    if (roomSize == 0 || roomSize > 100000)
        die("--room-size: 1 to 100000");
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    std::signal(SIGPIPE, SIG_IGN);
    std::stringstream list(backends);
    for (std::string b; std::getline(list, b, ',');)
        run(b, players, hashThreads, roomSize);
    return 0;
}
