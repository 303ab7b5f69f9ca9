// One proxied TCP connection: the accepted client socket, its own connection
// to the target, and a delaying pipe each way.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>

#include "delayline.h"
#include "events.h"
#include "tcppipe.h"

// What every link of one proxy shares; owned by the proxy, which outlives them.
struct LinkContext {
    boost::asio::io_context& io;
    Events& events;
    DelayLine& up;
    DelayLine& down;
    std::size_t maxQueue;
    boost::asio::ip::tcp::resolver::results_type target;
    std::function<std::size_t()> allowance;
    std::function<void(std::size_t)> delivered;
    std::function<void(int id)> gone; // the link has closed
};

class TcpLink : public std::enable_shared_from_this<TcpLink> {
public:
    TcpLink(LinkContext& context, int id, boost::asio::ip::tcp::socket client);

    // Connects to the target, then forwards.
    void start();
    // Resets both sides at once.
    void cut() { finish("cut", true); }
    // Closes both sides quietly (the proxy stops).
    void close() { finish("stopped", false); }

    int id() const { return id_; }

private:
    void connected(const boost::system::error_code& ec);
    void ended();
    void finish(const std::string& reason, bool reset);

    LinkContext& ctx_;
    int id_;
    std::shared_ptr<TcpPipe::Socket> client_;
    std::shared_ptr<TcpPipe::Socket> server_;
    std::shared_ptr<TcpPipe> up_;
    std::shared_ptr<TcpPipe> down_;
    int ends_ = 0;
    bool finished_ = false;
};
