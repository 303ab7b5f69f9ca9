/*
 * Tracks every live web connection with its host, caps connections in all and per host, and keeps
 * a token bucket per client for the request rate. joined() and left() pair up so that perHost_
 * counts the entries of peers_; replaced() swaps the object without changing the count. sweep()
 * forgets idle buckets and closes peers that report themselves overdue.
 */
#include "server/web/peers.h"

#include "server/serverlog.h"

#include <vector>

WebPeers::WebPeers(unsigned maxAll, unsigned perAddress, double rate, const std::vector<std::string>& proxies)
    : maxAll_(maxAll), perAddress_(perAddress), rate_(rate), proxies_(proxies.begin(), proxies.end()) {}

const char* WebPeers::refusal(const std::string& host) const {
    if (peers_.size() >= maxAll_)
        return "too many web connections in all";
    auto it = perHost_.find(host);
    // Proxies are exempt from the per-address cap because all their clients share one address; the
    // total cap still applies.
    if (it != perHost_.end() && it->second >= perAddress_ && !isProxy(host))
        return "too many web connections from that address";
    return nullptr;
}

void WebPeers::joined(std::shared_ptr<WebPeer> peer, const std::string& host) {
    WebPeer* key = peer.get();
    // Keyed by raw pointer; the Entry owns the peer, so the table keeps it alive until left().
    peers_[key] = Entry{std::move(peer), host};
    ++perHost_[host];
}

void WebPeers::replaced(WebPeer& old, std::shared_ptr<WebPeer> next) {
    auto it = peers_.find(&old);
    if (it == peers_.end())
        return;
    Entry e{std::move(next), it->second.host};
    peers_.erase(it);
    WebPeer* key = e.peer.get();
    peers_[key] = std::move(e);
}

void WebPeers::left(WebPeer& peer) {
    auto it = peers_.find(&peer);
    if (it == peers_.end())
        return;
    auto h = perHost_.find(it->second.host);
    if (h != perHost_.end() && --h->second == 0)
        perHost_.erase(h);
    // The peer may be running this very call: keep it alive to its end.
    std::shared_ptr<WebPeer> keep = std::move(it->second.peer);
    peers_.erase(it);
}

bool WebPeers::request(const std::string& host, double now) {
    auto it = rates_.find(host);
    if (it == rates_.end())
        it = rates_.emplace(host, Rate{TokenBucket(rate_, 2.0 * rate_), now}).first;
    // Stamped even when the request is refused, so a client that keeps being refused is never
    // swept.
    it->second.last = now;
    return it->second.bucket.take(now);
}

void WebPeers::sweep(double now) {
    // A bucket of twice the rate refills in 2 s; one idle longer is full,
    // and forgetting it changes nothing.
    const double refill = 4.0;
    for (auto it = rates_.begin(); it != rates_.end();)
        it = now - it->second.last > refill ? rates_.erase(it) : std::next(it);
    // Collected first because close() may lead to left(), which erases from peers_ while it is
    // being walked.
    std::vector<std::pair<std::shared_ptr<WebPeer>, const char*>> late;
    for (auto& entry : peers_)
        if (const char* why = entry.second.peer->overdue(now))
            late.emplace_back(entry.second.peer, why);
    for (auto& l : late) {
        serverLog("web: closing %s: %s", l.first->peerAddress().c_str(), l.second);
        l.first->close(l.second);
    }
}

void WebPeers::shutdownAll() {
    // Copied first so that each close() can remove its own entry without disturbing the loop.
    std::vector<std::shared_ptr<WebPeer>> all;
    for (auto& entry : peers_)
        all.push_back(entry.second.peer);
    for (auto& p : all)
        p->close("server shutting down");
}

void WebPeers::abortAll() {
    // Copied first because abort() calls left() and erases from peers_.
    std::vector<std::shared_ptr<WebPeer>> all;
    for (auto& entry : peers_)
        all.push_back(entry.second.peer);
    for (auto& p : all)
        p->abort();
}
