/*
 * Runs the shared bus over Redis through hiredis's asynchronous API, with every hiredis hook
 * driven by Asio waits on strand_. start() makes one blocking PING, then posts the opening of two
 * links: link_ for commands and inbox_ for the subscription. The Events adapter turns hiredis's
 * add/del read/write requests into async_wait calls on the socket. A dropped link empties its slot
 * and is reopened a second later. A timer renews the held names and the shared counts every third
 * of the lifetime, and send() batches messages per instance into one PUBLISH per turn, which
 * onInbox splits apart again.
 */
#include "server/redisbus.h"

#include "server/serverlog.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace asio = boost::asio;

namespace {

// A name's key is keyPrefix plus the name and holds the owning instance id; inboxPrefix plus an
// instance id is the channel that instance subscribes to.
const char* const keyPrefix = "zf:online:";
const char* const inboxPrefix = "zf:inbox:";
// Each instance's count of players: "<count> <ms since 1970 when written>".
const char* const countsKey = "zf:counts";

// Wall clock rather than steady: the stamps written into countsKey are compared by other
// processes, so they need a shared epoch.
int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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

// command() heap-allocates the ReplyFn and passes it as privdata; taking it into a unique_ptr
// frees it once it has been called. reply is null when the link dropped before an answer.
void onReply(redisAsyncContext*, void* reply, void* data) {
    std::unique_ptr<ReplyFn> fn(static_cast<ReplyFn*>(data));
    (*fn)(static_cast<redisReply*>(reply));
}

} // namespace

// One hiredis connection on the loop: hiredis says when it wants to read or
// write, the descriptor's waits call it back on the strand.
struct RedisBus::Events : std::enable_shared_from_this<RedisBus::Events> {
    // sd is bound to the strand, so every wait's handler, and thus every hiredis read or write
    // call, runs on it.
    Events(const asio::any_io_executor& strand, RedisBus* owner, bool inboxLink)
        : sd(strand), bus(owner), inbox(inboxLink) {}

    asio::posix::stream_descriptor sd;
    redisAsyncContext* ac = nullptr;
    RedisBus* bus;
    bool inbox; // the subscribed connection
    // reading/writing say what hiredis currently wants; waitRead/waitWrite say a wait is
    // outstanding, which keeps at most one wait per direction.
    bool reading = false, writing = false, waitRead = false, waitWrite = false;
    bool dead = false, connected = false;
    // Alive while hiredis holds the context.
    std::shared_ptr<Events> self;

    // On completion the handler clears its waiting flag and calls hiredis only if the context
    // lives and still wants that direction. It re-arms afterwards because the hiredis call may
    // itself have called delRead/delWrite or cleanup. Example: a queued command calls addWrite,
    // the socket turns writable, redisAsyncHandleWrite flushes the buffer and calls delWrite, so
    // writing is false and no new wait starts.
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
                          // A released descriptor ends the wait with an error code; dead means
                          // cleanup ran and ac is null.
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

    // Each hook receives ev.data, which connect() sets to this Events.
    static Events* of(void* p) { return static_cast<Events*>(p); }
    static void addRead(void* p) {
        of(p)->reading = true;
        of(p)->arm(true);
    }
    // The outstanding wait is not cancelled; its handler sees reading false and returns without
    // touching hiredis.
    static void delRead(void* p) { of(p)->reading = false; }
    static void addWrite(void* p) {
        of(p)->writing = true;
        of(p)->arm(false);
    }
    static void delWrite(void* p) { of(p)->writing = false; }
    // hiredis calls cleanup while freeing the context. Moving self into keep lets the object
    // outlive this call only as long as a pending wait's lambda still holds it. release() detaches
    // the descriptor without closing it.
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
        // A failed connect empties the link's slot so that connect() will open a new one, then
        // retries a second later; a null bus means stop() has run.
        if (status != REDIS_OK) {
            serverLog("bus: cannot connect to Redis: %s", ac->errstr);
            (e->inbox ? e->bus->inbox_ : e->bus->link_).reset();
            e->bus->reconnectLater(e->inbox);
            return;
        }
        e->connected = true;
        if (e->inbox) {
            // Messages sent while the line was down are lost: the senders
            // find this instance not listening and go on without it.
            // And the operators' news of sanctions, for every instance.
            std::string channel = inboxPrefix + e->bus->instance_;
            // One SUBSCRIBE covers this instance's inbox and the moderation channel; every later
            // push on this context reaches onInbox with e as privdata. The length 9 is that of
            // "SUBSCRIBE".
            const char* argv[] = {"SUBSCRIBE", channel.c_str(), moderationChannel};
            size_t lengths[] = {9, channel.size(), std::strlen(moderationChannel)};
            redisAsyncCommandArgv(e->ac, onInbox, e, 3, argv, lengths);
            return;
        }
        // Only the command link logs, and it logs the return only after a loss was reported.
        if (e->bus->warned_)
            serverLog("bus: connected to Redis again");
        e->bus->warned_ = false;
        // Names held across the drop are made sure of at once.
        e->bus->renew();
    }
    // Nothing happens once the bus is stopped. Otherwise only the command link logs and sets
    // warned_; either link empties its slot, schedules a reconnect and tells onLost.
    static void onDisconnect(const redisAsyncContext* ac, int status) {
        Events* e = of(ac->data);
        if (!e->bus || e->bus->stopped_)
            return;
        if (!e->inbox) {
            serverLog("bus: lost Redis%s%s", status == REDIS_OK ? "" : ": ",
                      status == REDIS_OK ? "" : ac->errstr);
            e->bus->warned_ = true;
        }
        RedisBus* bus = e->bus;
        (e->inbox ? bus->inbox_ : bus->link_).reset();
        bus->reconnectLater(e->inbox);
        if (bus->onLost)
            bus->onLost();
    }
    // Every reply on the subscribed connection: ["message", channel, bytes].
    static void onInbox(redisAsyncContext*, void* reply, void* data) {
        Events* e = of(data);
        auto* r = static_cast<redisReply*>(reply);
        // The SUBSCRIBE confirmations are also three-element arrays, but their kind is not
        // "message", so the check below drops them.
        if (!r || !e->bus || e->bus->stopped_ || r->type != REDIS_REPLY_ARRAY || r->elements != 3)
            return;
        redisReply* kind = r->element[0];
        redisReply* channel = r->element[1];
        redisReply* body = r->element[2];
        if (kind->type != REDIS_REPLY_STRING || std::strcmp(kind->str, "message") != 0 ||
            body->type != REDIS_REPLY_STRING || channel->type != REDIS_REPLY_STRING)
            return;
        // A moderation message's body is not read; it only triggers onModeration.
        if (std::strcmp(channel->str, moderationChannel) == 0) {
            if (e->bus->onModeration)
                e->bus->onModeration();
            return;
        }
        // Messages one after another, each after its length (4 bytes, little-endian).
        const auto* at = reinterpret_cast<const uint8_t*>(body->str);
        size_t left = body->len;
        // The loop also stops if onMessage is unset or the bus was cleared by a callback. Example:
        // 9 bytes "04 00 00 00 p i n g x" deliver "ping", and the stray byte left over is logged.
        while (left > 0 && e->bus && e->bus->onMessage) {
            if (left < 4)
                return serverLog("bus: dropped %zu bytes after the last whole message", left);
            const size_t n = at[0] | size_t(at[1]) << 8 | size_t(at[2]) << 16 | size_t(at[3]) << 24;
            // The earlier check guarantees left >= 4, and comparing with left - 4 rather than n +
            // 4 cannot overflow for a huge n.
            if (n > left - 4)
                return serverLog("bus: dropped a message of %zu bytes with %zu left", n, left - 4);
            e->bus->onMessage(std::string(reinterpret_cast<const char*>(at + 4), n));
            at += 4 + n;
            left -= 4 + n;
        }
    }
};

// The three timers use strand_, so retries and renewals run on the same strand as hiredis.
RedisBus::RedisBus(asio::any_io_executor strand, std::string instance, double lifetimeSeconds,
                   Histogram* roundTrips)
    : strand_(std::move(strand)), instance_(std::move(instance)), lifetime_(lifetimeSeconds), retry_(strand_),
      inboxRetry_(strand_), renew_(strand_), roundTrips_(roundTrips) {}

// stop() clears each Events' bus pointer before freeing, so callbacks fired by the free never
// reach this object.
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
    // A blocking connect with a 5 s timeout and a single PING let a wrong address fail start()
    // with its reason before anything asynchronous exists.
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
    // Either the reply's own text, such as an error reply, or the context's error when there was
    // no reply.
    std::string said = r && r->str ? r->str : c->errstr;
    if (r)
        freeReplyObject(r);
    redisFree(c);
    if (!ok) {
        error = "Redis at " + host_ + ":" + std::to_string(port_) + " does not answer: " + said;
        return false;
    }
    // The asynchronous connects are posted so that hiredis is only touched on the strand; the
    // renewal timer starts at once.
    asio::post(strand_, [this] {
        connect(false);
        connect(true);
    });
    scheduleRenew();
    return true;
}

// stopped_ makes a second call a no-op. The timers are cancelled, so no retry or renewal follows.
// keep holds each Events alive while redisAsyncFree runs its callbacks, and both slots end empty.
void RedisBus::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    retry_.cancel();
    inboxRetry_.cancel();
    renew_.cancel();
    for (std::shared_ptr<Events>* link : {&link_, &inbox_}) {
        if (*link && (*link)->ac && !(*link)->dead) {
            std::shared_ptr<Events> keep = *link;
            keep->bus = nullptr;
            // Pending replies come back empty, then the context is gone.
            redisAsyncFree(keep->ac);
        }
        link->reset();
    }
}

void RedisBus::connect(bool inbox) {
    // An already filled slot makes a duplicate call a no-op, so a link is never opened twice.
    if (stopped_ || (inbox ? inbox_ : link_))
        return;
    redisAsyncContext* ac = redisAsyncConnect(host_.c_str(), port_);
    if (!ac || ac->err) {
        serverLog("bus: cannot connect to Redis: %s", ac ? ac->errstr : "out of memory");
        if (ac)
            redisAsyncFree(ac);
        return reconnectLater(inbox);
    }
    auto e = std::make_shared<Events>(strand_, this, inbox);
    e->ac = ac;
    // self keeps the Events alive while hiredis holds the context, until cleanup takes it.
    e->self = e;
    boost::system::error_code ec;
    e->sd.assign(ac->c.fd, ec);
    if (ec) {
        serverLog("bus: %s", ec.message().c_str());
        redisAsyncFree(ac);
        return reconnectLater(inbox);
    }
    // The connect and disconnect callbacks read ac->data and the hooks read ev.data; both point at
    // the same Events.
    ac->data = e.get();
    ac->ev.data = e.get();
    ac->ev.addRead = Events::addRead;
    ac->ev.delRead = Events::delRead;
    ac->ev.addWrite = Events::addWrite;
    ac->ev.delWrite = Events::delWrite;
    ac->ev.cleanup = Events::cleanup;
    redisAsyncSetConnectCallback(ac, Events::onConnect);
    redisAsyncSetDisconnectCallback(ac, Events::onDisconnect);
    (inbox ? inbox_ : link_) = e;
    // The connect is under way: wait until the socket is writable.
    Events::addWrite(e.get());
}

// Each link has its own timer, so the two retry independently; expires_after cancels a wait
// already pending on that timer. A cancelled wait, such as after stop(), does not reconnect.
void RedisBus::reconnectLater(bool inbox) {
    if (stopped_)
        return;
    asio::steady_timer& timer = inbox ? inboxRetry_ : retry_;
    timer.expires_after(std::chrono::seconds(1));
    timer.async_wait([this, inbox](const boost::system::error_code& ec) {
        if (!ec)
            connect(inbox);
    });
}

// Refuses without sending when stopped or when the command link is missing or dead. argv points
// into the string_views, so the arguments must outlive the redisAsyncCommandArgv call. pending_
// counts each command until its callback. Round trips are measured only for real replies. When
// queueing fails, hiredis will never call fn, so it is deleted here.
bool RedisBus::command(std::function<void(redisReply*)> done, std::initializer_list<std::string_view> args) {
    if (stopped_ || !link_ || link_->dead)
        return false;
    const int argc = static_cast<int>(args.size());
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (std::string_view a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    ++pending_;
    const auto sent = std::chrono::steady_clock::now();
    auto* fn = new ReplyFn([this, sent, done = std::move(done)](redisReply* r) {
        --pending_;
        if (r && roundTrips_)
            roundTrips_->observe(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        done(r);
    });
    if (redisAsyncCommandArgv(link_->ac, onReply, fn, argc, argv.data(), lengths.data()) != REDIS_OK) {
        --pending_;
        delete fn;
        return false;
    }
    return true;
}

void RedisBus::ping(std::function<void(bool)> done) {
    // Shared so that both the reply lambda and the not-sent path can call the same callback; true
    // only for a status reply.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    if (!command([answer](redisReply* r) { (*answer)(r && r->type == REDIS_REPLY_STATUS); }, {"PING"}))
        (*answer)(false);
}

// SET with NX and PX writes the instance id only if the key is absent, with the full lifetime as
// its expiry; a 30.0 s lifetime gives ms "30000". A claim answered after stop() still reports Ours
// but is not added to held_, so it is neither renewed nor released.
void RedisBus::claim(const std::string& key, std::function<void(Claim)> done) {
    std::string k = keyPrefix + key;
    std::string ms = std::to_string(static_cast<long long>(std::llround(lifetime_ * 1000.0)));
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
    if (!command(fn, {"SET", k, instance_, "PX", ms, "NX"})) {
        serverLog("bus: Redis is not connected; %s cannot be checked", key.c_str());
        done(Claim::Unknown);
    }
}

void RedisBus::release(const std::string& key) {
    // Only names in held_ are sent, and erasing first makes a repeated release a no-op. The script
    // leaves the key alone if another instance took it after it lapsed.
    if (!held_.erase(key))
        return;
    std::string k = keyPrefix + key;
    // Not sent (the line is down): the name lapses by itself.
    command([](redisReply*) {}, {"EVAL", releaseScript, "1", k, instance_});
}

void RedisBus::scheduleRenew() {
    if (stopped_)
        return;
    // A third of the lifetime: 30 s gives a 10000 ms period, so a name survives two missed
    // renewals.
    renew_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(lifetime_ * 1000.0 / 3.0)));
    renew_.async_wait([this](const boost::system::error_code& ec) {
        if (ec)
            return;
        renew();
        scheduleRenew();
    });
}

// Queues three kinds of command without waiting for any of them: HSET with our count and stamp,
// HGETALL to sum the others, and one renewScript per held name.
void RedisBus::renew() {
    std::string ms = std::to_string(static_cast<long long>(std::llround(lifetime_ * 1000.0)));
    // The counts online: ours written, the others' summed while fresh (an
    // instance that died drops out after a lifetime).
    const int64_t now = wallMs();
    command([](redisReply*) {},
            {"HSET", countsKey, instance_, std::to_string(held_.size()) + " " + std::to_string(now)});
    command(
        [this, now](redisReply* r) {
            if (!r || r->type != REDIS_REPLY_ARRAY || stopped_)
                return;
            size_t sum = 0;
            // HGETALL answers a flat list of field, value pairs; i + 1 < elements ignores an odd
            // trailing element. Example with a 30 s lifetime: "12 <stamp>" written 40 s ago is
            // skipped as stale, and our own field is always skipped.
            for (size_t i = 0; i + 1 < r->elements; i += 2) {
                redisReply* field = r->element[i];
                redisReply* value = r->element[i + 1];
                if (field->type != REDIS_REPLY_STRING || value->type != REDIS_REPLY_STRING ||
                    std::string(field->str, field->len) == instance_)
                    continue;
                unsigned long long count = 0;
                long long at = 0;
                if (std::sscanf(value->str, "%llu %lld", &count, &at) == 2 &&
                    now - at <= static_cast<long long>(lifetime_ * 1000.0) && count < 100000000ULL)
                    sum += static_cast<size_t>(count);
            }
            // A failed or missing reply leaves the previous sum in place.
            othersOnline_ = sum;
        },
        {"HGETALL", countsKey});
    for (const std::string& key : held_) {
        std::string k = keyPrefix + key;
        command(
            [this, key](redisReply* r) {
                // The name stays in held_ and keeps being renewed; a 0 is only logged.
                if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0 && !stopped_)
                    serverLog("bus: %s is held by another instance now", key.c_str());
            },
            {"EVAL", renewScript, "1", k, instance_, ms});
    }
}

void RedisBus::locate(const std::string& key, std::function<void(bool, const std::string&)> done) {
    // done(true, id) when some instance holds the name, done(true, "") when nobody does, and
    // done(false, "") when there is no answer or no link.
    auto fn = [done](redisReply* r) {
        if (r && r->type == REDIS_REPLY_STRING)
            return done(true, std::string(r->str, r->len));
        if (r && r->type == REDIS_REPLY_NIL)
            return done(true, std::string());
        done(false, std::string());
    };
    if (!command(fn, {"GET", keyPrefix + key}))
        done(false, std::string());
}

// Each message is framed with its length in 4 little-endian bytes; 300 bytes become 2C 01 00 00.
// posted is read before operator[] inserts, so only the first message of a turn posts a flush. The
// flush swaps outbox_ out before publishing, so a send made during it starts a new batch. alive_
// dies with the bus, so a late flush returns untouched. When the command link is down, command()
// refuses the PUBLISH and the batch is dropped.
void RedisBus::send(const std::string& instance, const std::string& bytes) {
    // The first message of this turn posts the flush that takes them all.
    const bool posted = !outbox_.empty();
    std::string& out = outbox_[instance];
    const size_t n = bytes.size();
    const char length[4] = {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24 & 0xff)};
    out.append(length, 4);
    out += bytes;
    if (posted)
        return;
    std::weak_ptr<bool> alive = alive_;
    asio::post(strand_, [this, alive] {
        if (alive.expired())
            return;
        std::map<std::string, std::string> all;
        all.swap(outbox_);
        for (const auto& entry : all)
            command([](redisReply*) {}, {"PUBLISH", inboxPrefix + entry.first, entry.second});
    });
}

// done(true, subscribers > 0) from PUBSUB NUMSUB's channel-and-count reply; done(false, false)
// when there is no usable answer or no link.
void RedisBus::listening(const std::string& instance, std::function<void(bool, bool)> done) {
    auto fn = [done](redisReply* r) {
        // ["zf:inbox:<id>", count]
        if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2 &&
            r->element[1]->type == REDIS_REPLY_INTEGER)
            return done(true, r->element[1]->integer > 0);
        done(false, false);
    };
    if (!command(fn, {"PUBSUB", "NUMSUB", inboxPrefix + instance}))
        done(false, false);
}
