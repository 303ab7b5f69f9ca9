// The UDP side of the proxy, for the server's time service: each client address
// gets its own socket towards the target, so that replies find their way back.
// Datagrams are delayed one by one and may overtake each other, as UDP allows;
// beyond the queue limit they are dropped.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "delayline.h"
#include "events.h"

class UdpRelay {
public:
    using Udp = boost::asio::ip::udp;

    UdpRelay(boost::asio::io_context& io, Udp::socket listening, Udp::endpoint target, DelayLine& up,
             DelayLine& down, std::size_t maxQueue, Events& events);

    void start();
    void close();
    // While blocked, datagrams from clients are dropped.
    void setBlocked(bool blocked) { blocked_ = blocked; }

    // Client addresses remembered at once; the least recently used goes first.
    static constexpr std::size_t maxPeers = 64;

private:
    struct Peer {
        Udp::endpoint client;
        std::shared_ptr<Udp::socket> upstream;
        std::shared_ptr<std::array<uint8_t, 65536>> buffer;
        uint64_t lastUse = 0;
    };

    void receive();
    std::shared_ptr<Peer> peerFor(const Udp::endpoint& client);
    void receiveReply(const std::shared_ptr<Peer>& peer);
    // Sends the bytes after the delay through send (a socket operation).
    template <typename Send> void later(DelayLine& line, std::vector<uint8_t> bytes, Send send);

    boost::asio::io_context& io_;
    Udp::socket socket_;
    Udp::endpoint target_;
    DelayLine& up_;
    DelayLine& down_;
    std::size_t maxQueue_;
    Events& events_;
    std::array<uint8_t, 65536> buffer_{};
    Udp::endpoint from_;
    std::map<Udp::endpoint, std::shared_ptr<Peer>> peers_;
    uint64_t uses_ = 0;
    std::size_t queued_ = 0;
    bool blocked_ = false;
    bool closed_ = false;
};
