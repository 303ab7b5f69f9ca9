#include "server/redisbus.h"

#include "server/serverlog.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace asio = boost::asio;

namespace {

const char* const keyPrefix = "zf:online:";

// Deletes a name only while this instance holds it.
const char* const releaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end "
    "return 0";
// Keeps a name alive; takes it back if it lapsed (Redis restarted); 0 when
// another instance holds it now.
const char* const renewScript =
    "local v = redis.call('get', KEYS[1]) "
    "if v == ARGV[1] then return redis.call('pexpire', KEYS[1], ARGV[2]) end "
    "if not v then redis.call('set', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1 end "
    "return 0";

using ReplyFn = std::function<void(redisReply*)>;

void onReply(redisAsyncContext*, void* reply, void* data) {
    std::unique_ptr<ReplyFn> fn(static_cast<ReplyFn*>(data));
    (*fn)(static_cast<redisReply*>(reply));
}

} // namespace

// One hiredis connection on the loop: hiredis says when it wants to read or
// write, the descriptor's waits call it back on the strand.
struct RedisBus::Events : std::enable_shared_from_this<RedisBus::Events> {
    Events(const asio::any_io_executor& strand, RedisBus* owner) : sd(strand), bus(owner) {}

    asio::posix::stream_descriptor sd;
    redisAsyncContext* ac = nullptr;
    RedisBus* bus;
    bool reading = false, writing = false, waitRead = false, waitWrite = false;
    bool dead = false, connected = false;
    // Alive while hiredis holds the context.
    std::shared_ptr<Events> self;

    void arm(bool read) {
        bool& waiting = read ? waitRead : waitWrite;
        if (waiting || dead)
            return;
        waiting = true;
        auto me = shared_from_this();
        sd.async_wait(read ? asio::posix::descriptor_base::wait_read
                           : asio::posix::descriptor_base::wait_write,
                      [me, read](const boost::system::error_code& ec) {
                          (read ? me->waitRead : me->waitWrite) = false;
                          if (ec || me->dead || !(read ? me->reading : me->writing))
                              return;
                          if (read)
                              redisAsyncHandleRead(me->ac);
                          else
                              redisAsyncHandleWrite(me->ac);
                          if (!me->dead && (read ? me->reading : me->writing))
                              me->arm(read);
                      });
    }

    static Events* of(void* p) { return static_cast<Events*>(p); }
    static void addRead(void* p) {
        of(p)->reading = true;
        of(p)->arm(true);
    }
    static void delRead(void* p) { of(p)->reading = false; }
    static void addWrite(void* p) {
        of(p)->writing = true;
        of(p)->arm(false);
    }
    static void delWrite(void* p) { of(p)->writing = false; }
    static void cleanup(void* p) {
        Events* e = of(p);
        std::shared_ptr<Events> keep = std::move(e->self);
        e->dead = true;
        e->reading = e->writing = false;
        e->ac = nullptr;
        // hiredis closes the descriptor itself; the waits end as cancelled.
        if (e->sd.is_open())
            e->sd.release();
    }
    static void onConnect(const redisAsyncContext* ac, int status) {
        Events* e = of(ac->data);
        if (!e->bus)
            return;
        if (status != REDIS_OK) {
            serverLog("bus: cannot connect to Redis: %s", ac->errstr);
            e->bus->link_.reset();
            e->bus->reconnectLater();
            return;
        }
        e->connected = true;
        if (e->bus->warned_)
            serverLog("bus: connected to Redis again");
        e->bus->warned_ = false;
        // Names held across the drop are made sure of at once.
        e->bus->renew();
    }
    static void onDisconnect(const redisAsyncContext* ac, int status) {
        Events* e = of(ac->data);
        if (!e->bus || e->bus->stopped_)
            return;
        serverLog("bus: lost Redis%s%s", status == REDIS_OK ? "" : ": ",
                  status == REDIS_OK ? "" : ac->errstr);
        e->bus->warned_ = true;
        e->bus->link_.reset();
        e->bus->reconnectLater();
    }
};

RedisBus::RedisBus(asio::any_io_executor strand, std::string instance, double lifetimeSeconds)
    : strand_(std::move(strand)), instance_(std::move(instance)), lifetime_(lifetimeSeconds), retry_(strand_),
      renew_(strand_) {}

RedisBus::~RedisBus() {
    stop();
}

bool RedisBus::parseUrl(const std::string& url, std::string& host, int& port) {
    const std::string scheme = "redis://";
    if (url.rfind(scheme, 0) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // No user or password in the URL: Redis on a private network or loopback.
    if (host.find('@') != std::string::npos || host.find('/') != std::string::npos)
        return false;
    std::string p = rest.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(p.c_str());
    return port > 0 && port < 65536;
}

bool RedisBus::start(const std::string& url, std::string& error) {
    if (!parseUrl(url, host_, port_)) {
        error = "the bus is redis://HOST:PORT, not " + url;
        return false;
    }
    // Said plainly at start rather than as refused logins later.
    timeval tv{5, 0};
    redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, tv);
    if (!c || c->err) {
        error = std::string("cannot reach Redis at ") + host_ + ":" + std::to_string(port_) + ": " +
                (c ? c->errstr : "out of memory");
        if (c)
            redisFree(c);
        return false;
    }
    auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
    bool ok = r && r->type == REDIS_REPLY_STATUS;
    std::string said = r && r->str ? r->str : c->errstr;
    if (r)
        freeReplyObject(r);
    redisFree(c);
    if (!ok) {
        error = "Redis at " + host_ + ":" + std::to_string(port_) + " does not answer: " + said;
        return false;
    }
    asio::post(strand_, [this] { connect(); });
    scheduleRenew();
    return true;
}

void RedisBus::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    retry_.cancel();
    renew_.cancel();
    if (link_ && link_->ac && !link_->dead) {
        std::shared_ptr<Events> keep = link_;
        keep->bus = nullptr;
        // Pending replies come back empty, then the context is gone.
        redisAsyncFree(keep->ac);
    }
    link_.reset();
}

void RedisBus::connect() {
    if (stopped_ || link_)
        return;
    redisAsyncContext* ac = redisAsyncConnect(host_.c_str(), port_);
    if (!ac || ac->err) {
        serverLog("bus: cannot connect to Redis: %s", ac ? ac->errstr : "out of memory");
        if (ac)
            redisAsyncFree(ac);
        return reconnectLater();
    }
    auto e = std::make_shared<Events>(strand_, this);
    e->ac = ac;
    e->self = e;
    boost::system::error_code ec;
    e->sd.assign(ac->c.fd, ec);
    if (ec) {
        serverLog("bus: %s", ec.message().c_str());
        redisAsyncFree(ac);
        return reconnectLater();
    }
    ac->data = e.get();
    ac->ev.data = e.get();
    ac->ev.addRead = Events::addRead;
    ac->ev.delRead = Events::delRead;
    ac->ev.addWrite = Events::addWrite;
    ac->ev.delWrite = Events::delWrite;
    ac->ev.cleanup = Events::cleanup;
    redisAsyncSetConnectCallback(ac, Events::onConnect);
    redisAsyncSetDisconnectCallback(ac, Events::onDisconnect);
    link_ = e;
    // The connect is under way: wait until the socket is writable.
    Events::addWrite(e.get());
}

void RedisBus::reconnectLater() {
    if (stopped_)
        return;
    retry_.expires_after(std::chrono::seconds(1));
    retry_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec)
            connect();
    });
}

bool RedisBus::command(std::function<void(redisReply*)> done, int argc, const char** argv) {
    if (stopped_ || !link_ || link_->dead)
        return false;
    std::vector<size_t> lengths(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        lengths[static_cast<size_t>(i)] = std::strlen(argv[i]);
    ++pending_;
    auto* fn = new ReplyFn([this, done = std::move(done)](redisReply* r) {
        --pending_;
        done(r);
    });
    if (redisAsyncCommandArgv(link_->ac, onReply, fn, argc, argv, lengths.data()) != REDIS_OK) {
        --pending_;
        delete fn;
        return false;
    }
    return true;
}

void RedisBus::claim(const std::string& key, std::function<void(Claim)> done) {
    std::string k = keyPrefix + key;
    std::string ms = std::to_string(static_cast<long long>(std::llround(lifetime_ * 1000.0)));
    const char* argv[] = {"SET", k.c_str(), instance_.c_str(), "PX", ms.c_str(), "NX"};
    auto fn = [this, key, done](redisReply* r) {
        bool ok = r && r->type == REDIS_REPLY_STATUS && r->str && std::strcmp(r->str, "OK") == 0;
        if (ok && !stopped_)
            held_.insert(key);
        if (ok)
            return done(Claim::Ours);
        // NX refused: a nil reply. Anything else (no reply, an error) says nothing.
        if (r && r->type == REDIS_REPLY_NIL)
            return done(Claim::Elsewhere);
        if (!stopped_)
            serverLog("bus: no answer to the claim of %s", key.c_str());
        done(Claim::Unknown);
    };
    if (!command(fn, 6, argv)) {
        serverLog("bus: Redis is not connected; %s cannot be checked", key.c_str());
        done(Claim::Unknown);
    }
}

void RedisBus::release(const std::string& key) {
    if (!held_.erase(key))
        return;
    std::string k = keyPrefix + key;
    const char* argv[] = {"EVAL", releaseScript, "1", k.c_str(), instance_.c_str()};
    // Not sent (the line is down): the name lapses by itself.
    command([](redisReply*) {}, 5, argv);
}

void RedisBus::scheduleRenew() {
    if (stopped_)
        return;
    renew_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(lifetime_ * 1000.0 / 3.0)));
    renew_.async_wait([this](const boost::system::error_code& ec) {
        if (ec)
            return;
        renew();
        scheduleRenew();
    });
}

void RedisBus::renew() {
    std::string ms = std::to_string(static_cast<long long>(std::llround(lifetime_ * 1000.0)));
    for (const std::string& key : held_) {
        std::string k = keyPrefix + key;
        const char* argv[] = {"EVAL", renewScript, "1", k.c_str(), instance_.c_str(), ms.c_str()};
        command(
            [this, key](redisReply* r) {
                if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0 && !stopped_)
                    serverLog("bus: %s is held by another instance now", key.c_str());
            },
            6, argv);
    }
}
