/*
 * Runs the server as a child process in a temporary folder of its own, learns its port by scanning
 * the log it writes, and drives it through TestClient sockets that frame packets with the game's
 * codec. A ServerProcess must start successfully before port() means anything. stop and waitExit
 * reap the child and reset pid_, so the destructor does not kill it again. TestClient reads
 * everything through next(), which fills a queue from the FrameDecoder. sync() uses a numbered
 * ping to mark how far the server's output goes, and login and resume rely on it to take the
 * extension offer aside.
 */
#include "testserver.h"

#include "sim/world.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Strings because start appends them to argv as they stand.
const std::vector<std::string> fastHashArgs = {"--hash-ops", "1", "--hash-mem", "8192"};

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string makeTempDir() {
    // mkdtemp fills the X's in place, so the template must be a writable array. On failure the
    // fallback is /tmp, which the destructor's prefix check then refuses to delete.
    char tmpl[] = "/tmp/zelvik-server-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

} // namespace

ServerProcess::ServerProcess() : dir_(makeTempDir()) {
    dbPath_ = dir_ + "/server.db";
    logPath_ = dir_ + "/server.log";
}

ServerProcess::~ServerProcess() {
    // A server left running by a test that never stopped it is killed and reaped here, so it
    // cannot outlive the test.
    if (pid_ > 0)
        stop(SIGKILL);
    std::string cmd = "rm -rf '" + dir_ + "'";
    // A prefix test: rfind at position 0 matches only folders that makeTempDir created.
    if (dir_.rfind("/tmp/zelvik-server-test-", 0) == 0)
        (void)std::system(cmd.c_str());
}

bool ServerProcess::start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-server", "--listen", "127.0.0.1:0", "--db",
        dbPath_, "--data", "Data",
        // Its own even on a database server, whose default is the working folder.
        "--records", recordsDir()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Restarts append to the same log; the port is read from the newest listening line.
    size_t before = log().size();
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // In the child, stdout and stderr both append to the log that start and waitLog read. If
        // open fails, output goes wherever the parent's streams go.
        int fd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            dup2(fd, 1);
        }
        // execv wants mutable char pointers; they point into the child's copy of argv, which lives
        // until exec.
        std::vector<char*> cargs;
        for (std::string& a : argv)
            cargs.push_back(&a[0]);
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        // Reached only when exec fails. The parent sees the 127 exit through waitpid and returns
        // false.
        _exit(127);
    }
    double end = nowSeconds() + 20.0;
    while (nowSeconds() < end) {
        std::string text = log().substr(before);
        size_t at = text.find("listening on 127.0.0.1:");
        if (at != std::string::npos) {
            port_ =
                static_cast<uint16_t>(std::atoi(text.c_str() + at + std::strlen("listening on 127.0.0.1:")));
            return port_ != 0;
        }
        int status = 0;
        // The child already exited, for example on a bad flag; clearing pid_ keeps stop and the
        // destructor away from a reaped pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int ServerProcess::stop(int signal) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    int status = 0;
    pid_t r = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (r < 0)
        return -1;
    // Shell convention: an exit code, or 128 plus the signal, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServerProcess::signal(int signal) const {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int ServerProcess::waitExit(double seconds) {
    if (pid_ <= 0)
        return -1;
    const double end = nowSeconds() + seconds;
    int status = 0;
    // waitpid returns 0 while the child still runs; the loop polls every 10 ms.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (nowSeconds() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Rereads the whole file on each call; a missing file gives an empty string.
std::string ServerProcess::log() const {
    std::ifstream in(logPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ServerProcess::waitLog(const std::string& needle, double seconds, size_t count) const {
    double end = nowSeconds() + seconds;
    // The do-while checks at least once, even with seconds at 0.
    do {
        std::string text = log();
        size_t n = 0;
        // Searching again from at + 1 counts overlapping matches, so "aaa" holds "aa" twice.
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (nowSeconds() < end);
    return false;
}

TestClient::~TestClient() {
    close();
}

bool TestClient::connect(uint16_t port, int receiveBuffer) {
    // Closing first lets one object reconnect.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0)
        return false;
    // Set before connect, so it applies from the start of the connection.
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    int one = 1;
    // Small frames go out at once instead of being held back to join later writes.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close();
        return false;
    }
    // Leftover bytes and packets from an earlier connection must not mix with the new one.
    eof_ = false;
    decoder_.reset();
    pending_.clear();
    return true;
}

void TestClient::adopt(int fd) {
    close();
    // From here the descriptor belongs to this client; close and the destructor release it.
    fd_ = fd;
    eof_ = false;
    decoder_.reset();
    pending_.clear();
}

void TestClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Setting -1 makes repeated close calls harmless.
    fd_ = -1;
}

bool TestClient::sendRaw(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE. The loop
        // covers partial writes.
        ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool TestClient::send(const WorldPacket& packet) {
    std::vector<uint8_t> frame;
    appendFrame(packet, frame);
    return sendRaw(frame.data(), frame.size());
}

bool TestClient::sendTogether(const std::vector<WorldPacket>& packets) {
    std::vector<uint8_t> frames;
    for (const WorldPacket& p : packets)
        appendFrame(p, frames);
    return sendRaw(frames.data(), frames.size());
}

std::unique_ptr<WorldPacket> TestClient::next(double seconds) {
    double end = nowSeconds() + seconds;
    // Packets already queued are returned without touching the socket.
    while (pending_.empty() && !eof_ && fd_ >= 0) {
        double left = end - nowSeconds();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // Adding 1 ms keeps a remainder under a millisecond from becoming a zero, non-blocking
        // poll: 0.0004 s gives 1 ms.
        int r = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        uint8_t buf[65536];
        // One recv may hold several frames or only part of one.
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            break;
        }
        const uint8_t* data = buf;
        size_t left_bytes = static_cast<size_t>(n);
        while (left_bytes > 0) {
            // The loop ends only as feed consumes data and left_bytes. Any result other than
            // Packet or NeedMore is treated as a dead stream, and the rest of the buffer is
            // dropped.
            FrameDecoder::Result res = decoder_.feed(data, left_bytes);
            if (res == FrameDecoder::Result::Packet)
                pending_.push_back(decoder_.takePacket());
            else if (res != FrameDecoder::Result::NeedMore) {
                eof_ = true;
                break;
            }
        }
    }
    if (pending_.empty())
        return nullptr;
    std::unique_ptr<WorldPacket> p = std::move(pending_.front());
    pending_.pop_front();
    return p;
}

std::vector<std::unique_ptr<WorldPacket>> TestClient::sync(double seconds) {
    std::vector<std::unique_ptr<WorldPacket>> before;
    // The first serial is 1001. The pong echoes only the low 32 bits, hence the truncated
    // comparison.
    uint64_t serial = ++pingSerial_;
    PingRequest ping;
    ping.sendTime = serial;
    // Callers must check syncFailed, because an empty result also means nothing was pending.
    syncFailed = !send(CmsgPing(ping).encode());
    while (!syncFailed) {
        std::unique_ptr<WorldPacket> p = next(seconds);
        if (!p) {
            syncFailed = true;
            break;
        }
        SmsgPong pong;
        // A pong for another serial, such as one left over from a sync that timed out, is kept as
        // an ordinary message.
        if (SmsgPong::decode(*p, pong) && pong.sendTimeLow == static_cast<uint32_t>(serial))
            break;
        p->resize(p->size()); // back to the start for the caller's decoder
        before.push_back(std::move(p));
    }
    return before;
}

bool TestClient::quiet(double seconds) {
    // Any messages found are discarded, and quiet reports false.
    auto before = sync(seconds);
    return !syncFailed && before.empty();
}

bool TestClient::closedByServer(double seconds) {
    double end = nowSeconds() + seconds;
    while (nowSeconds() < end) {
        // Packets are drained and dropped; a timeout without EOF keeps looping until the deadline.
        if (!next(end - nowSeconds()) && eof_)
            return true;
    }
    return eof_;
}

AuthResponse TestClient::login(const std::string& name, const std::string& password) {
    send(CmsgAuth(AuthRequest{name, password}).encode());
    return answerToLogin();
}

AuthResponse TestClient::resume(const std::string& name, const std::string& token) {
    send(CmsgResume(ResumeRequest{name, token}).encode());
    return answerToLogin();
}

AuthResponse TestClient::answerToLogin() {
    // Reset per call so that a previous refusal or offer does not linger.
    refusal.clear();
    offered = false;
    offer = ExtensionList();
    std::unique_ptr<WorldPacket> p = next(20.0);
    AuthResponse out;
    SmsgAuthResponse ok;
    SmsgAuthRefuse no;
    if (p && SmsgAuthResponse::decode(*p, ok)) {
        // A round trip shows all the server said with the response.
        std::vector<std::unique_ptr<WorldPacket>> rest = sync();
        // Walking backward and pushing to the front restores the original order at the head of the
        // queue: A, B becomes push B, then push A, giving A, B ahead of later traffic.
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            SmsgExtensions e;
            if ((*it)->getOpcode() == SMSG_EXTENSIONS && SmsgExtensions::decode(**it, e)) {
                offered = true;
                offer = e;
                continue;
            }
            pending_.push_front(std::move(*it));
        }
        return ok;
    }
    if (p && SmsgAuthRefuse::decode(*p, no))
        refusal = no.reason;
    else
        refusal = p ? "unexpected opcode " + std::to_string(p->getOpcode()) : "no answer";
    return out;
}

std::vector<PiecePosition> kickOffPieces(int side) {
    World w;
    std::vector<PiecePosition> out;
    // A relative path, resolved from the working folder like start's "--data Data".
    if (!w.loadArrangement("Data/arrangements/default.arr"))
        return out;
    // Side 1 takes pieces 0 to 4; any other value takes 5 to 9.
    for (uint32_t i = side == 1 ? 0 : 5; i < (side == 1 ? 5u : 10u); ++i)
        out.push_back(PiecePosition{i, Vec2d(w.dibs[i].mpos.x, w.dibs[i].mpos.y)});
    return out;
}

bool playToStart(TestClient& host, uint32_t hostId, TestClient& guest, uint32_t guestId) {
    host.send(CmsgInvite(InviteRequest{0, 1, guestId}).encode());
    SmsgInvited inv;
    // Each waitFor skips unrelated messages and gives up after its default 5 s.
    if (!guest.waitFor(inv))
        return false;
    guest.send(CmsgAccept(AcceptRequest{hostId, 1}).encode());
    SmsgAccepted acc;
    // Both players must see the acceptance before either sends Ready.
    if (!host.waitFor(acc) || !guest.waitFor(acc))
        return false;
    host.send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    guest.send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart s;
    return host.waitFor(s) && guest.waitFor(s);
}

std::string sqliteScalar(const std::string& path, const std::string& sql) {
    sqlite3* h = nullptr;
    std::string out;
    // A handle can be set even when open fails, so close sits outside the if. Finalizing a null
    // statement does nothing.
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // A NULL value in the column is treated like no row and gives "".
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
}
