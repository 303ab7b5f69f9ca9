/*
 * Runs the game server. start opens the database, password hashing, lobby, moderation and drain
 * feeds, the records folder, the listener, an optional time service, bus federation and the web
 * server, then arms the signal, accept, sweep, stats and clock loops. Handlers run on strand_, and
 * password and database work goes to a PoolLogins worker pool whose results are posted back to it.
 * Connections are tracked by id with per-address counts. Shutdown ends matches and closes sockets,
 * then waits up to two seconds before aborting what is left and stopping io_.
 */
#include "server/server.h"

#include "server/connection.h"
#include "server/drain.h"
#include "server/federation.h"
#include "server/listener.h"
#include "server/moderationfeed.h"
#include "server/names.h"
#include "server/orphans.h"
#include "server/recordfiles.h"
#include "server/redisbus.h"
#include "server/serverlog.h"
#include "server/timedstore.h"
#include "server/timeservice.h"
#include "server/web/webserver.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <sodium.h>
#include <thread>
#include <vector>

namespace asio = boost::asio;

// Password work on a worker pool; the outcome comes back on the strand.
class Server::PoolLogins : public LoginService {
public:
    // strand_ is held by reference, so the Server's executor must outlive the pool; the pool is
    // stopped and joined on destruction.
    PoolLogins(unsigned threads, const Authenticator& auth, const asio::any_io_executor& strand)
        : pool_(threads), auth_(auth), strand_(strand) {}
    ~PoolLogins() override { stop(); }

    void submit(const std::string& login, const std::string& password,
                std::function<void(const LoginOutcome&)> done) override {
        // queued_ counts jobs posted but not yet started; it drops as soon as a worker picks a job
        // up, before the work runs.
        queued_.fetch_add(1, std::memory_order_relaxed);
        asio::post(pool_, [this, login, password, done = std::move(done)]() mutable {
            queued_.fetch_sub(1, std::memory_order_relaxed);
            LoginOutcome outcome = auth_.check(login, password);
            // The outcome is copied into the continuation, so done runs on the strand and never on
            // a worker.
            asio::post(strand_, [done = std::move(done), outcome]() { done(outcome); });
        });
    }

    void lookup(const std::string& login, std::function<void(const LoginOutcome&)> done) override {
        queued_.fetch_add(1, std::memory_order_relaxed);
        asio::post(pool_, [this, login, done = std::move(done)]() mutable {
            queued_.fetch_sub(1, std::memory_order_relaxed);
            LoginOutcome outcome = auth_.lookup(login);
            asio::post(strand_, [done = std::move(done), outcome]() { done(outcome); });
        });
    }

    void read(std::function<std::function<void()>()> work) override {
        queued_.fetch_add(1, std::memory_order_relaxed);
        asio::post(pool_, [this, work = std::move(work)]() mutable {
            queued_.fetch_sub(1, std::memory_order_relaxed);
            // work runs on a worker and returns the continuation that is then posted to the
            // strand, so a database read and the handling of its result run on different threads.
            asio::post(strand_, work());
        });
    }

    size_t queued() const override { return queued_.load(std::memory_order_relaxed); }

    void stop() {
        // stop drops jobs not yet started and join waits for running ones; it is called by this
        // destructor and by Server, so it may run more than once.
        pool_.stop();
        pool_.join();
    }

private:
    asio::thread_pool pool_;
    std::atomic<size_t> queued_{0};
    const Authenticator& auth_;
    const asio::any_io_executor& strand_;
};

Server::Server(const ServerConfig& config)
    : config_(config), strand_(config.threads > 1 ? asio::any_io_executor(asio::make_strand(io_))
                                                  : asio::any_io_executor(io_.get_executor())),
      acceptor_(io_), signals_(io_, SIGINT, SIGTERM), sweepTimer_(io_), statsTimer_(io_), stopTimer_(io_),
      clockTimer_(io_), backoff_(config.backoffSeconds, config.backoffMaxSeconds) {}

Server::~Server() {
    // Workers are stopped first, so no read or login can post back to objects torn down below.
    if (logins_)
        logins_->stop();
    // Callbacks that capture raw pointers to the moderation feed, the drain orders and the bus are
    // cleared before those objects are reset.
    if (bus_)
        bus_->onModeration = nullptr;
    drainOrders_.reset();
    drain_.reset();
    moderation_.reset();
    if (lobby_)
        lobby_->onGone = nullptr;
    web_.reset();
    federation_.reset();
    bus_.reset();
    connections_.clear();
    if (store_)
        store_->close();
}

bool Server::start(std::string& error) {
    if (!field_.load(config_.dataDir, error))
        return false;
    StoreOptions storeOptions;
    storeOptions.passwordFile = config_.dbPasswordFile;
    storeOptions.connections = config_.dbConnections;
    store_ = openAccountStore(config_.dbPath, storeOptions, error);
    if (!store_) {
        error = "database " + describeDatabase(config_.dbPath) + ": " + error;
        return false;
    }
    // Every store call from here on is timed into counters_.databaseTimes.
    store_ = std::make_unique<TimedStore>(std::move(store_), counters_.databaseTimes);
    // The hasher constructor can throw for the configured limits; its message becomes the start
    // error.
    try {
        hasher_ = std::make_unique<PasswordHasher>(config_.hashOpsLimit, config_.hashMemLimit);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    authenticator_ = std::make_unique<Authenticator>(*store_, *hasher_, config_.registration);
    logins_ = std::make_unique<PoolLogins>(hashThreadCount(config_), *authenticator_, strand_);
    lobby_ = std::make_unique<Lobby>(lobbyLimits(config_), field_, *store_, clock_);
    moderation_ = std::make_unique<ModerationFeed>(*store_, *logins_, *lobby_, config_.moderationSeconds);
    if (!moderation_->start(error)) {
        error = "database " + describeDatabase(config_.dbPath) + ": " + error;
        return false;
    }
    std::string records = recordsFolder(config_);
    std::error_code fsError;
    std::filesystem::create_directories(records, fsError);
    if (fsError) {
        error = "cannot create the records folder " + records + ": " + fsError.message();
        return false;
    }
    lobby_->recordInto(records);
    // A turn's record entries go out in one write after its handlers: a crash
    // loses at most the turn under way.
    lobby_->batchRecords([this] { asio::post(strand_, [this] { lobby_->flushRecords(); }); });
    // pruneRecords also sets lastPrune_, which starts the daily schedule that sweep keeps.
    pruneRecords();
    // Matches whose records the previous run left open are closed before players can connect.
    const OrphanCount orphans = endOrphanedMatches(records, *store_);
    if (orphans.ended + orphans.left + orphans.unreadable > 0)
        serverLog(
            "matches the last run left open: %zu ended now, %zu left for the next start (database), %zu "
            "records unreadable",
            orphans.ended, orphans.left, orphans.unreadable);
    tokens_ = std::make_unique<ResumeTokens>(config_.tokenSeconds);
    context_.reset(new ServerContext{config_, *lobby_, *logins_, backoff_, clock_, counters_, *tokens_,
                                     nullptr, store_.get(), records});
    context_->hasher = hasher_.get();
    // In the database, a token outlives this process and works on any instance on it.
    context_->tokensInStore = true;

    // The loop repeats only when the time service needs the TCP port number over UDP and that UDP
    // port is taken.
    for (int attempt = 1;; ++attempt) {
        std::string why;
        if (!listenOn(acceptor_, config_.listenAddr, config_.listenPort, why)) {
            error = "cannot listen on " + config_.listenAddr + ":" + std::to_string(config_.listenPort) +
                    ": " + why;
            return false;
        }
        port_ = acceptor_.local_endpoint().port();
        if (!config_.sntp)
            break;
        timeService_ = std::make_unique<TimeService>(io_, strand_);
        boost::system::error_code ec;
        const asio::ip::udp::endpoint at(acceptor_.local_endpoint().address(), port_);
        if (timeService_->open(at, ec))
            break;
        timeService_.reset();
        // A TCP port the system picked may be taken for UDP by another program: pick again.
        if (config_.listenPort != 0 || attempt >= 20) {
            error = "cannot open the time service on UDP port " + std::to_string(port_) + ": " + ec.message();
            return false;
        }
        boost::system::error_code ignored;
        // With listenPort 0, the acceptor is closed and listenOn picks a new port, up to 20
        // attempts; a fixed port fails at once.
        acceptor_.close(ignored);
    }
    const std::string id = config_.instance.empty() ? std::to_string(port_) : config_.instance;
    // With other instances to go to, players in the lobby are sent on at once.
    drain_ = std::make_unique<Drain>(*lobby_, config_.drainSeconds, !config_.bus.empty());
    drainOrders_ = std::make_unique<DrainOrders>(*store_, *logins_, id, config_.moderationSeconds);
    if (!drainOrders_->start(error)) {
        error = "database " + describeDatabase(config_.dbPath) + ": " + error;
        return false;
    }
    // An admin drain order from the database starts a drain the way SIGTERM does, with its author
    // in the log line.
    drainOrders_->onOrder = [this](const DrainOrder& d) {
        const std::string why = "admin drain by " + d.author;
        beginDrain(why.c_str());
    };
    if (!config_.bus.empty()) {
        setServerLogInstance(id);
        // A restarted instance listens on a new inbox: the others find the old
        // one silent and end the matches that ran there, as after any crash.
        if (sodium_init() < 0) {
            error = "libsodium cannot start";
            return false;
        }
        unsigned char run[4];
        randombytes_buf(run, sizeof run);
        char address[16];
        // The inbox address is the instance id followed by '#' and eight hex digits from four
        // random bytes, which with the NUL fit in address[16].
        std::snprintf(address, sizeof address, "#%02x%02x%02x%02x", run[0], run[1], run[2], run[3]);
        bus_ =
            std::make_unique<RedisBus>(strand_, id + address, config_.presenceSeconds, &counters_.busTimes);
        if (!bus_->start(config_.bus, error))
            return false;
        context_->bus = bus_.get();
        RedisBus* bus = bus_.get();
        // When a player leaves, its name key is released on the bus.
        lobby_->onGone = [bus](const std::string& name) { bus->release(nameKey(name)); };
        ModerationFeed* moderation = moderation_.get();
        DrainOrders* orders = drainOrders_.get();
        // A moderation message on the bus nudges both database feeds to read at their next tick
        // instead of waiting for their interval.
        bus->onModeration = [moderation, orders] {
            moderation->nudge();
            orders->nudge();
        };
        federation_ = std::make_unique<Federation>(*bus_, *context_, *store_);
        context_->federation = federation_.get();
        serverLog("instance %s on the bus %s", id.c_str(), config_.bus.c_str());
    }
    if (!config_.httpAddr.empty()) {
        web_ = std::make_unique<WebServer>(io_, strand_, *context_);
        if (!web_->start(error))
            return false;
    }
    serverLog("listening on %s:%u (TCP%s), database %s, registration %s, %u hashing threads",
              config_.listenAddr.c_str(), port_, config_.sntp ? " and UDP time service" : "",
              describeDatabase(config_.dbPath).c_str(), config_.registration ? "open" : "closed",
              hashThreadCount(config_));
    // The loops are armed only after every part is ready, and each rearms itself until stopping_
    // is set.
    waitSignal();
    accept();
    scheduleSweep();
    scheduleStats();
    if (config_.extensions)
        scheduleClock();
    return true;
}

void Server::waitSignal() {
    signals_.async_wait(asio::bind_executor(strand_, [this](const boost::system::error_code& e, int sig) {
        if (e || stopping_)
            return;
        // SIGTERM only drains and keeps waiting for signals, so a later SIGINT still shuts down at
        // once.
        if (sig == SIGTERM) {
            beginDrain("SIGTERM");
            return waitSignal();
        }
        serverLog("signal %d: shutting down", sig);
        shutdown();
    }));
}

void Server::beginDrain(const char* why) {
    if (stopping_)
        return;
    const double now = clock_.steady();
    // drain_->begin refuses when a drain is under way; the second request only logs the time left.
    if (!drain_->begin(now)) {
        serverLog("%s: draining already, %d s left", why, drain_->secondsLeft(now));
        return;
    }
    serverLog("%s: draining; %zu matches may run %d s more", why, lobby_->matchCount(),
              drain_->secondsLeft(now));
}

void Server::run() {
    std::vector<std::thread> extra;
    // threads - 1 extra threads join the calling one on io_; after io_ stops and all are joined,
    // the workers are stopped and the store closed.
    for (unsigned i = 1; i < config_.threads; ++i)
        extra.emplace_back([this] { io_.run(); });
    io_.run();
    for (std::thread& t : extra)
        t.join();
    if (logins_)
        logins_->stop();
    if (store_)
        store_->close();
    serverLog("stopped; database closed");
}

void Server::stop() {
    // Posted so that shutdown runs on the strand even when stop is called from another thread.
    asio::post(strand_, [this] { shutdown(); });
}

void Server::accept() {
    acceptor_.async_accept(
        io_.get_executor(),
        asio::bind_executor(strand_, [this](const boost::system::error_code& ec, asio::ip::tcp::socket s) {
            onAccepted(ec, std::move(s));
        }));
}

void Server::onAccepted(const boost::system::error_code& ec, asio::ip::tcp::socket socket) {
    // Once shutdown closes the acceptor, the accept loop is not rearmed.
    if (stopping_ || !acceptor_.is_open())
        return;
    if (ec) {
        // Out of descriptors and the like: the listening socket stays, try again later.
        serverLog("accept failed: %s", ec.message().c_str());
        // The timer is shared with its own handler, which keeps it alive until the wait completes;
        // accept is then retried after 100 ms.
        auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        t->async_wait(
            asio::bind_executor(strand_, [this, t](const boost::system::error_code&) { accept(); }));
        return;
    }
    boost::system::error_code eec;
    asio::ip::tcp::endpoint peer = socket.remote_endpoint(eec);
    // A socket whose peer cannot be read is counted under host "?", so all such sockets share one
    // per-address bucket.
    std::string host = eec ? "?" : peer.address().to_string();
    std::string address = eec ? "?" : host + ":" + std::to_string(peer.port());
    // The total limit is checked before the per-address one; a refused socket is closed when it
    // goes out of scope at the end of this handler.
    if (connections_.size() >= config_.maxConnections) {
        serverLog("connection from %s refused: %u connections in all", address.c_str(),
                  config_.maxConnections);
    } else if (perAddress_[host] >= config_.maxPerAddress) {
        serverLog("connection from %s refused: %u connections from that address", address.c_str(),
                  config_.maxPerAddress);
    } else {
        auto c = std::make_shared<Connection>(*this, std::move(socket), strand_, address);
        uint64_t id = nextConnection_++;
        connections_[id] = c;
        connectionIds_[c.get()] = id;
        ++perAddress_[host];
        ++openSockets_;
        c->start(*context_);
    }
    // perAddress_[host] in the check above inserts a zero count for a new host even when the
    // connection is refused, so a first connection refused by the total limit leaves a 0 entry,
    // erased here.
    if (perAddress_.count(host) && perAddress_[host] == 0)
        perAddress_.erase(host);
    accept();
}

void Server::forget(Connection& c, const std::string& why) {
    auto it = connectionIds_.find(&c);
    if (it == connectionIds_.end())
        return;
    auto a = perAddress_.find(c.host());
    // The per-address count is lowered before the entry goes, and a host whose count reaches zero
    // leaves the map.
    if (a != perAddress_.end() && --a->second == 0)
        perAddress_.erase(a);
    uint64_t id = it->second;
    connectionIds_.erase(it);
    // Kept alive by its pending handlers until the socket is closed.
    auto self = connections_[id];
    connections_.erase(id);
    // The pending handlers are the other owners that keep the object alive; lingering_ keeps only
    // a weak reference, so sweep can abort it later, and lock() fails once the last owner lets go.
    if (self && self.use_count() > 1)
        lingering_.push_back(self);
    (void)why;
}

void Server::scheduleSweep() {
    // Sweeps run every 250 ms until stopping.
    sweepTimer_.expires_after(std::chrono::milliseconds(250));
    sweepTimer_.async_wait(asio::bind_executor(strand_, [this](const boost::system::error_code& ec) {
        if (ec || stopping_)
            return;
        sweep();
        scheduleSweep();
    }));
}

void Server::pruneRecords() {
    lastPrune_ = clock_.steady();
    // recordsDays 0 keeps records forever; the timestamp is still updated, so sweep does not retry
    // on every turn.
    if (config_.recordsDays == 0)
        return;
    size_t removed = 0;
    std::string error;
    removeOldRecords(recordsFolder(config_), config_.recordsDays, removed, error);
    if (!error.empty())
        serverLog("records: %s", error.c_str());
    if (removed)
        serverLog("records: %zu older than %u days deleted", removed, config_.recordsDays);
}

void Server::sweep() {
    lobby_->tick();
    moderation_->tick(clock_.steady());
    drainOrders_->tick(clock_.steady());
    // A finished drain ends the sweep at once, skipping the rest, and shuts the server down.
    if (drain_->tick(clock_.steady())) {
        serverLog("drained: %zu matches left end as a shutdown", lobby_->matchCount());
        return shutdown();
    }
    if (federation_) {
        federation_->tick();
        lobby_->setOnlineElsewhere(bus_->othersOnline());
    }
    // 86400 seconds of steady time, one day, pass between record prunes; malloc_trim below runs
    // every 40 sweeps of 250 ms, that is every ten seconds.
    if (clock_.steady() - lastPrune_ >= 86400.0)
        pruneRecords();
    // Give memory freed after a burst (a wave of logins is announced to
    // everyone) back to the system, as an idle server should.
    if (++sweeps_ % 40 == 0)
        malloc_trim(0);
    double now = clock_.steady();
    if (web_)
        web_->sweep(now);
    for (auto it = lingering_.begin(); it != lingering_.end();) {
        std::shared_ptr<Connection> c = it->lock();
        if (!c) {
            it = lingering_.erase(it);
            continue;
        }
        // A connection still closing five seconds after it began is aborted; connections already
        // gone drop out of the list.
        if (now - c->closingSince() > 5.0)
            c->abort();
        ++it;
    }
    // Overdue sessions are gathered first and closed after the walk, so connections_ is not
    // iterated while closes run; the shared_ptr copies keep each one alive meanwhile.
    std::vector<std::pair<std::shared_ptr<Connection>, const char*>> late;
    for (auto& entry : connections_) {
        Connection& c = *entry.second;
        if (c.closing())
            continue;
        if (const char* why = c.session().overdue(now))
            late.emplace_back(entry.second, why);
    }
    for (auto& l : late) {
        serverLog("closing %s: %s", l.first->peerAddress().c_str(), l.second);
        l.first->close(l.second);
    }
}

void Server::scheduleClock() {
    // clockSeconds is converted to whole microseconds: 0.25 becomes 250000.
    clockTimer_.expires_after(std::chrono::microseconds(static_cast<int64_t>(config_.clockSeconds * 1e6)));
    clockTimer_.async_wait(asio::bind_executor(strand_, [this](const boost::system::error_code& ec) {
        if (ec || stopping_)
            return;
        lobby_->clockTick();
        scheduleClock();
    }));
}

void Server::scheduleStats() {
    // A statsSeconds of zero or less turns the stats log off.
    if (config_.statsSeconds <= 0)
        return;
    statsTimer_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(config_.statsSeconds * 1000)));
    statsTimer_.async_wait(asio::bind_executor(strand_, [this](const boost::system::error_code& ec) {
        if (ec || stopping_)
            return;
        uint64_t in = counters_.messagesIn.load(), out = counters_.messagesOut.load();
        // federation_ exists whenever bus_ does, because start creates them together.
        std::string held = bus_ ? ", " + std::to_string(bus_->held()) + " names held on the bus, " +
                                      std::to_string(federation_->guests()) + " guests of other instances, " +
                                      std::to_string(federation_->relayed()) + " messages relayed"
                                : std::string();
        // Rates are the counter rise since the last report divided by the period: 600 more
        // messages in over 10 s log as 60.0 in/s.
        serverLog("stats: %zu connections, %zu players, %zu matches, %.1f messages in/s, %.1f out/s%s",
                  connections_.size(), lobby_->playerCount(), lobby_->matchCount(),
                  (in - statsIn_) / config_.statsSeconds, (out - statsOut_) / config_.statsSeconds,
                  held.c_str());
        statsIn_ = in;
        statsOut_ = out;
        scheduleStats();
    }));
}

void Server::shutdown() {
    // Repeated calls do nothing; stopping_ also stops every loop from rearming.
    if (stopping_)
        return;
    stopping_ = true;
    boost::system::error_code ec;
    acceptor_.close(ec);
    signals_.cancel(ec);
    sweepTimer_.cancel();
    statsTimer_.cancel();
    clockTimer_.cancel();
    if (timeService_)
        timeService_->close();
    // Results are written before the players are told and the sockets close.
    lobby_->endAll();
    // connections_ is copied first, so closing does not happen while the map is walked.
    std::vector<std::shared_ptr<Connection>> all;
    for (auto& entry : connections_)
        all.push_back(entry.second);
    for (auto& c : all)
        c->close("server shutting down");
    if (web_)
        web_->shutdown();
    // Gives the sockets, the bus and the web server two seconds to finish.
    scheduleStopCheck(clock_.steady() + 2.0);
}

void Server::scheduleStopCheck(double deadline) {
    stopTimer_.expires_after(std::chrono::milliseconds(20));
    stopTimer_.async_wait(asio::bind_executor(strand_, [this, deadline](const boost::system::error_code&) {
        // The names of the players who left are freed on the bus before it closes.
        bool busy = openSockets_ > 0 || (bus_ && bus_->pending() > 0) || (web_ && web_->open() > 0);
        // Checks every 20 ms until nothing is busy or the deadline passes; either way, whatever
        // remains is then aborted.
        if (busy && clock_.steady() < deadline)
            return scheduleStopCheck(deadline);
        if (bus_)
            bus_->stop();
        for (auto& w : lingering_)
            if (auto c = w.lock())
                c->abort();
        std::vector<std::shared_ptr<Connection>> all;
        for (auto& entry : connections_)
            all.push_back(entry.second);
        for (auto& c : all)
            c->abort();
        if (web_)
            web_->abortAll();
        // Stopping io_ makes run return in every thread that runs it.
        io_.stop();
    }));
}
