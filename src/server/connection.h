// One TCP connection of the server: reads whatever the socket has into the
// session, and writes through a bounded queue. A peer that does not read is
// disconnected once the queue passes the high-water mark.
#pragma once

#include "server/lobby.h"
#include "server/outbox.h"
#include "server/session.h"

#include <boost/asio.hpp>

#include <memory>
#include <string>
#include <vector>

class Server;

class Connection : public PlayerLink, public std::enable_shared_from_this<Connection> {
public:
    // The loop every handler runs on (see Server::loop()).
    using Loop = boost::asio::any_io_executor;

    Connection(Server& server, boost::asio::ip::tcp::socket socket, const Loop& loop, std::string address);
    ~Connection() override;

    void start(ServerContext& context);

    void send(const WorldPacket& packet) override;
    void close(const std::string& why) override;
    const std::string& peerAddress() const override { return address_; }
    // The bare address, without the port: the key of the per-address cap.
    const std::string& host() const { return host_; }

    ServerSession& session() { return *session_; }
    bool closing() const { return closing_; }
    double closingSince() const { return closingSince_; }
    // Drops the socket at once, queued or not.
    void abort();

private:
    void waitRead();
    void onReadable(const boost::system::error_code& ec);
    void flush();
    void onWritten(const boost::system::error_code& ec, size_t n);
    void finish();

    Server& server_;
    boost::asio::ip::tcp::socket socket_;
    const Loop& strand_;
    std::string address_;
    std::string host_;
    std::shared_ptr<ServerSession> session_;
    Outbox outbox_;
    bool flushPosted_ = false;
    bool closing_ = false;
    bool finished_ = false;
    double closingSince_ = 0.0;
};
