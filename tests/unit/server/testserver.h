// A real zelvikfootball-server process on a loopback port of its own choosing,
// and scripted clients that talk to it with the game's own message code.
#pragma once

#include "net/framedecoder.h"
#include "net/messages.h"

#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Cheap Argon2id for tests; the default cost would make every login slow.
extern const std::vector<std::string> fastHashArgs;

class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server on 127.0.0.1 port 0 with the given extra flags and waits
    // for its listening line. The database and log live in a folder of this test.
    bool start(const std::vector<std::string>& args = {});
    // Sends the signal and waits for the exit; the exit status, or -1.
    int stop(int signal);
    // Sends the signal and goes on.
    void signal(int signal) const;
    // Waits for the exit; its status, or -1 when still running after `seconds`.
    int waitExit(double seconds = 10.0);
    bool running() const { return pid_ > 0; }

    uint16_t port() const { return port_; }
    const std::string& dbPath() const { return dbPath_; }
    std::string recordsDir() const { return dir_ + "/records"; }
    std::string log() const;
    // Waits until the log holds `needle` (as many times as `count`).
    bool waitLog(const std::string& needle, double seconds = 10.0, size_t count = 1) const;

private:
    std::string dir_;
    std::string dbPath_;
    std::string logPath_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

class TestClient {
public:
    TestClient() = default;
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connect(uint16_t port, int receiveBuffer = 0);
    // Talks over a socket made elsewhere (a bridge to another transport); owns it.
    void adopt(int fd);
    void close();
    int fd() const { return fd_; }

    bool send(const WorldPacket& packet);
    bool sendRaw(const void* data, size_t n);
    // Several messages in one write, so that the server reads them together.
    bool sendTogether(const std::vector<WorldPacket>& packets);

    // The next packet from the server, or null after `seconds` or when the
    // connection is closed.
    std::unique_ptr<WorldPacket> next(double seconds = 5.0);
    // The next packet must be of message type M; false (with the opcode seen) otherwise.
    template <class M> bool expect(M& out, double seconds = 5.0) {
        std::unique_ptr<WorldPacket> p = next(seconds);
        lastOpcode = p ? static_cast<int>(p->getOpcode()) : -1;
        return p && M::decode(*p, out);
    }
    // Skips other messages until one of type M arrives.
    template <class M> bool waitFor(M& out, double seconds = 5.0) {
        while (std::unique_ptr<WorldPacket> p = next(seconds))
            if (p->getOpcode() == M::opcode)
                return M::decode(*p, out);
        return false;
    }
    // A ping round trip: everything the server sent before its pong (the
    // server answers in order, so this is all it had to say until now).
    std::vector<std::unique_ptr<WorldPacket>> sync(double seconds = 5.0);
    // Nothing was pending: the pong is the very next message.
    bool quiet(double seconds = 5.0);
    bool syncFailed = false;
    // The server closes the connection within `seconds` (anything it sends first is skipped).
    bool closedByServer(double seconds = 5.0);

    // Logs in and returns the auth response; empty name on refusal (reason in
    // refusal). The extension offer that follows a login is taken off into
    // `offer` (with `offered` set), as a client built to the 42 opcodes would
    // drop it; everything else stays queued.
    AuthResponse login(const std::string& name, const std::string& password);
    // The same with a resume token.
    AuthResponse resume(const std::string& name, const std::string& token);
    std::string refusal;
    bool offered = false;
    ExtensionList offer;
    int lastOpcode = -1;

private:
    AuthResponse answerToLogin();
    int fd_ = -1;
    FrameDecoder decoder_{1000000};
    std::deque<std::unique_ptr<WorldPacket>> pending_;
    bool eof_ = false;
    uint64_t pingSerial_ = 1000;
};

// The kick-off positions of one side, as the game's Ready sends them.
std::vector<PiecePosition> kickOffPieces(int side);

// The invitation, acceptance and both readies of a match between two logged-in
// players; true when both got SMSG_START.
bool playToStart(TestClient& host, uint32_t hostId, TestClient& guest, uint32_t guestId);

// The first column of the first row of a query on a SQLite file, read-only,
// as text ("" when none or on failure).
std::string sqliteScalar(const std::string& path, const std::string& sql);
