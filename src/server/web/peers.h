// The connections of the web side and what each address may have: how many
// at once, and how many requests a second. Owned by the WebServer, used on
// the loop only.
#pragma once

#include "server/ratelimit.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// One HTTP connection or WebSocket player, as the server sees it.
class WebPeer {
public:
    virtual ~WebPeer() = default;
    // End after what is queued (the server stops, a deadline passed).
    virtual void close(const std::string& why) = 0;
    // Drop the socket now.
    virtual void abort() = 0;
    // Why it must close now (a deadline of its session passed), or null.
    virtual const char* overdue(double steadyNow) = 0;
    virtual const std::string& peerAddress() const = 0;
};

class WebPeers {
public:
    // proxies: addresses whose connections are not capped by address (each
    // carries many clients).
    WebPeers(unsigned maxAll, unsigned perAddress, double rate, const std::vector<std::string>& proxies = {});
    bool isProxy(const std::string& host) const { return proxies_.count(host) != 0; }

    // Null when the address may open another connection, else why not.
    const char* refusal(const std::string& host) const;
    void joined(std::shared_ptr<WebPeer> peer, const std::string& host);
    // An HTTP connection became a WebSocket player: same socket, same slot.
    void replaced(WebPeer& old, std::shared_ptr<WebPeer> next);
    // Its socket is closed.
    void left(WebPeer& peer);
    // One request from the address; false: over its rate.
    bool request(const std::string& host, double now);

    size_t open() const { return peers_.size(); }
    void sweep(double now);
    void shutdownAll();
    void abortAll();

private:
    struct Entry {
        std::shared_ptr<WebPeer> peer;
        std::string host;
    };
    struct Rate {
        TokenBucket bucket;
        double last;
    };
    unsigned maxAll_, perAddress_;
    double rate_;
    std::map<WebPeer*, Entry> peers_;
    std::map<std::string, unsigned> perHost_;
    std::map<std::string, Rate> rates_;
    std::set<std::string> proxies_;
};
