// The bus on Redis (hiredis), driven by the server's own event loop through a
// small Asio adapter: every hiredis call and callback runs on the loop's
// strand. Online names are keys "zf:online:<name>" holding the instance id,
// set only if absent, with a lifetime renewed while the instance runs; so a
// name is online on one instance at most, and an instance that dies frees its
// names when their lifetime ends. Each instance listens on the channel
// "zf:inbox:<id>" over a second connection (a subscribed one takes no other
// command); an instance that dies drops it at once.
#pragma once

#include "server/bus.h"
#include "server/metrics.h"

#include <boost/asio.hpp>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct redisAsyncContext;
struct redisReply;

class RedisBus : public Bus {
public:
    // roundTrips: where each command's time to its reply goes (null: nowhere).
    RedisBus(boost::asio::any_io_executor strand, std::string instance, double lifetimeSeconds,
             Histogram* roundTrips = nullptr);
    ~RedisBus() override;

    // url: redis://HOST:PORT. Checks that Redis answers, then connects on the
    // loop (and again whenever the line drops). False with the reason.
    bool start(const std::string& url, std::string& error);
    void stop();

    void claim(const std::string& key, std::function<void(Claim)> done) override;
    void release(const std::string& key) override;
    size_t held() const override { return held_.size(); }
    const std::string& instance() const override { return instance_; }
    void locate(const std::string& key, std::function<void(bool, const std::string&)> done) override;
    void send(const std::string& instance, const std::string& bytes) override;
    void listening(const std::string& instance, std::function<void(bool, bool)> done) override;
    size_t othersOnline() const override { return othersOnline_; }
    void ping(std::function<void(bool)> done) override;
    // Commands sent and not answered yet.
    size_t pending() const { return pending_; }

    // Reads redis://HOST:PORT; false when it is not that.
    static bool parseUrl(const std::string& url, std::string& host, int& port);

    struct Events;

private:
    void connect(bool inbox);
    void reconnectLater(bool inbox);
    void scheduleRenew();
    void renew();
    // Sends a command whose reply (null when the line dropped) goes to `done`.
    bool command(std::function<void(redisReply*)> done, std::initializer_list<std::string_view> args);

    boost::asio::any_io_executor strand_;
    std::string instance_;
    double lifetime_;
    std::string host_;
    int port_ = 0;
    std::shared_ptr<Events> link_, inbox_;
    boost::asio::steady_timer retry_, inboxRetry_, renew_;
    std::set<std::string> held_;
    // What send() was given this turn of the loop, by instance: one PUBLISH
    // each carries it all (a player's burst of kicks is one message to Redis).
    // A flush is posted while it is not empty.
    std::map<std::string, std::string> outbox_;
    size_t othersOnline_ = 0;
    // Lets a flush posted before the bus went away see that it has.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    size_t pending_ = 0;
    Histogram* roundTrips_;
    bool stopped_ = false;
    bool warned_ = false;
};
