// The game server: the listening socket, the connections, the lobby, the login
// workers, the time service, the periodic checks and a clean shutdown. Every
// handler runs on one loop executor, so the lobby needs no locks; --threads lets
// more threads carry the socket work.
#pragma once

#include "server/accounts.h"
#include "server/config.h"
#include "server/fieldrules.h"
#include "server/lobby.h"
#include "server/login.h"
#include "server/password.h"
#include "server/session.h"

#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Connection;
class Drain;
class DrainOrders;
class RedisBus;
class Federation;
class ModerationFeed;
class TimeService;
class WebServer;

class Server {
public:
    explicit Server(const ServerConfig& config);
    ~Server();

    // Opens the database, reads the field, binds TCP and UDP. False with the reason.
    bool start(std::string& error);
    // Runs until stop(), SIGINT or the end of a drain (SIGTERM, admin drain),
    // then ends the matches left and closes the database.
    void run();
    // May be called from any thread.
    void stop();

    uint16_t port() const { return port_; }
    const ServerConfig& config() const { return config_; }
    ServerCounters& counters() { return counters_; }
    const ServerClock& clock() const { return clock_; }

    // A connection has ended (called on the strand); its socket may still be
    // flushing the last replies.
    void forget(Connection& c, const std::string& why);
    // Its socket is closed.
    void released() { --openSockets_; }

private:
    void accept();
    void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    void scheduleSweep();
    void sweep();
    void scheduleStats();
    void scheduleClock();
    void shutdown();
    void waitSignal();
    // SIGTERM or an operator's order: a second one changes nothing.
    void beginDrain(const char* why);
    void scheduleStopCheck(double deadline);
    void pruneRecords();

    class PoolLogins;

    ServerConfig config_;
    SystemClock clock_;
    boost::asio::io_context io_;
    // One thread: the io_context itself; more: a strand over it, so that the
    // lobby still sees one handler at a time.
    boost::asio::any_io_executor strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer sweepTimer_;
    boost::asio::steady_timer statsTimer_;
    boost::asio::steady_timer stopTimer_;
    boost::asio::steady_timer clockTimer_;
    std::unique_ptr<TimeService> timeService_;

    std::unique_ptr<AccountStore> store_;
    FieldRules field_;
    std::unique_ptr<PasswordHasher> hasher_;
    std::unique_ptr<Authenticator> authenticator_;
    std::unique_ptr<PoolLogins> logins_;
    std::unique_ptr<Lobby> lobby_;
    std::unique_ptr<ModerationFeed> moderation_;
    std::unique_ptr<Drain> drain_;
    std::unique_ptr<DrainOrders> drainOrders_;
    LoginBackoff backoff_;
    ServerCounters counters_;
    std::unique_ptr<ResumeTokens> tokens_;
    std::unique_ptr<ServerContext> context_;
    std::unique_ptr<RedisBus> bus_;
    std::unique_ptr<Federation> federation_;
    // --http: pages, the JSON API and players over /ws; null without it.
    std::unique_ptr<WebServer> web_;

    std::map<uint64_t, std::shared_ptr<Connection>> connections_;
    std::map<Connection*, uint64_t> connectionIds_;
    std::map<std::string, unsigned> perAddress_;
    // Closed connections still flushing; dropped if the peer does not read.
    std::vector<std::weak_ptr<Connection>> lingering_;
    size_t openSockets_ = 0;
    uint64_t nextConnection_ = 1;
    uint16_t port_ = 0;
    bool stopping_ = false;
    uint64_t statsIn_ = 0, statsOut_ = 0;
    uint64_t sweeps_ = 0;
    double lastPrune_ = 0.0; // steady clock
};
