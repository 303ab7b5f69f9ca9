/*
 * Relays datagrams between clients of the listening socket and one target. Each client endpoint
 * gets a Peer with its own connected upstream socket, made by peerFor on that client's first
 * datagram. receive loops on the listening socket and hands each datagram to later on the up line.
 * receiveReply loops on each peer's socket and sends replies back to the client through the
 * listening socket after a delay from the down line. Both directions draw on the one byte budget
 * queued_, and closed_ silences every callback still pending after close.
 */
#include "udprelay.h"

UdpRelay::UdpRelay(boost::asio::io_context& io, Udp::socket listening, Udp::endpoint target, DelayLine& up,
                   DelayLine& down, std::size_t maxQueue, Events& events)
    : io_(io), socket_(std::move(listening)), target_(std::move(target)), up_(up), down_(down),
      maxQueue_(maxQueue), events_(events) {}

void UdpRelay::start() {
    receive();
}

void UdpRelay::close() {
    closed_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    for (auto& entry : peers_)
        entry.second->upstream->close(ignored);
    peers_.clear();
}

void UdpRelay::receive() {
    socket_.async_receive_from(
        boost::asio::buffer(buffer_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
            // operation_aborted comes from closing the socket, so the receive loop ends here and
            // nowhere else.
            if (closed_ || ec == boost::asio::error::operation_aborted)
                return;
            // While blocked the datagram is read and dropped, so the loop keeps running and
            // resumes at once when unblocked.
            if (!ec && !blocked_) {
                if (auto peer = peerFor(from_)) {
                    std::vector<uint8_t> bytes(buffer_.begin(), buffer_.begin() + n);
                    // The delayed send holds only a weak pointer: if the peer was evicted or
                    // cleared during the delay, the datagram is dropped.
                    std::weak_ptr<Peer> weak = peer;
                    later(up_, std::move(bytes), [weak](const std::vector<uint8_t>& b) {
                        if (auto p = weak.lock()) {
                            boost::system::error_code ignored;
                            p->upstream->send(boost::asio::buffer(b), 0, ignored);
                        }
                    });
                }
            }
            // A failed receive (an ICMP error from an earlier send) is no reason to stop.
            receive();
        });
}

std::shared_ptr<UdpRelay::Peer> UdpRelay::peerFor(const Udp::endpoint& client) {
    auto found = peers_.find(client);
    if (found != peers_.end()) {
        // uses_ is a counter bumped on every use, so the smallest lastUse marks the least recently
        // used peer.
        found->second->lastUse = ++uses_;
        return found->second;
    }
    // Eviction is a linear scan over at most maxPeers entries; closing the upstream socket ends
    // that peer's pending receive with operation_aborted.
    if (peers_.size() >= maxPeers) {
        auto oldest = peers_.begin();
        for (auto it = peers_.begin(); it != peers_.end(); ++it)
            if (it->second->lastUse < oldest->second->lastUse)
                oldest = it;
        boost::system::error_code ignored;
        oldest->second->upstream->close(ignored);
        peers_.erase(oldest);
    }
    auto peer = std::make_shared<Peer>();
    peer->client = client;
    peer->upstream = std::make_shared<Udp::socket>(io_);
    peer->buffer = std::make_shared<std::array<uint8_t, 65536>>();
    peer->lastUse = ++uses_;
    boost::system::error_code ec;
    peer->upstream->open(target_.protocol(), ec);
    if (!ec)
        peer->upstream->connect(target_, ec);
    // On failure nothing is stored and null is returned, so the caller drops this datagram; the
    // next one from the same client tries again.
    if (ec) {
        events_.emit("error", "\"what\":" + Events::quote("udp to the target: " + ec.message()));
        return nullptr;
    }
    peers_[client] = peer;
    receiveReply(peer);
    return peer;
}

void UdpRelay::receiveReply(const std::shared_ptr<Peer>& peer) {
    std::weak_ptr<Peer> weak = peer;
    peer->upstream->async_receive(
        boost::asio::buffer(*peer->buffer), [this, weak](const boost::system::error_code& ec, std::size_t n) {
            auto p = weak.lock();
            // The is_open check stops the loop for a peer whose socket was closed by eviction or
            // close while the Peer object is still held.
            if (!p || closed_ || ec == boost::asio::error::operation_aborted || !p->upstream->is_open())
                return;
            if (!ec) {
                std::vector<uint8_t> bytes(p->buffer->begin(), p->buffer->begin() + n);
                // The client endpoint is copied so the delayed reply does not depend on the peer
                // still existing.
                const Udp::endpoint client = p->client;
                later(down_, std::move(bytes), [this, client](const std::vector<uint8_t>& b) {
                    boost::system::error_code ignored;
                    socket_.send_to(boost::asio::buffer(b), client, 0, ignored);
                });
            }
            receiveReply(p);
        });
}

template <typename Send> void UdpRelay::later(DelayLine& line, std::vector<uint8_t> bytes, Send send) {
    // The limit counts bytes of both directions together: with maxQueue_ 1000 and 900 queued, a
    // 200-byte datagram is dropped and a 100-byte one is kept.
    if (queued_ + bytes.size() > maxQueue_)
        return; // dropped, as a full router would
    queued_ += bytes.size();
    // Each datagram has its own timer with a fresh sample, so a later datagram with a shorter
    // delay is sent first.
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, DelayLine::Clock::now() + line.sample());
    auto data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    timer->async_wait([this, timer, data, send](const boost::system::error_code& ec) {
        // The count is released on every completion, including a cancelled wait, before deciding
        // whether to send.
        queued_ -= data->size();
        if (!ec && !closed_)
            send(*data);
    });
}
