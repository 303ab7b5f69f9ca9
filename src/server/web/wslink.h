// One player over /ws: the binary messages carry the game's byte stream (a
// message may hold part of a frame or several), fed to the same ServerSession
// as a TCP connection, so the same limits and extension rules hold. Writes
// go through a bounded queue as on TCP; a message over --ws-message-limit
// closes the connection.
#pragma once

#include "server/lobby.h"
#include "server/outbox.h"
#include "server/web/peers.h"
#include "server/web/webcontext.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <string>
#include <vector>

class ServerSession;

class WsLink : public PlayerLink, public WebPeer, public std::enable_shared_from_this<WsLink> {
public:
    WsLink(WebContext& web, boost::beast::websocket::stream<boost::beast::tcp_stream> ws,
           std::string address);
    ~WsLink() override;

    // Answers the upgrade; the player's session starts once it is accepted.
    void start(boost::beast::http::request<boost::beast::http::string_body> request);

    void send(const WorldPacket& packet) override;
    void close(const std::string& why) override;
    void abort() override;
    const char* overdue(double steadyNow) override;
    const std::string& peerAddress() const override { return address_; }

private:
    void onAccepted(const boost::beast::error_code& ec);
    void read();
    void onRead(const boost::beast::error_code& ec);
    void flush();
    void onWritten(const boost::beast::error_code& ec);
    void finish();
    void closeSocket();

    WebContext& web_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer in_;
    std::string address_;
    std::shared_ptr<ServerSession> session_;
    Outbox outbox_; // a batch is one binary message
    bool flushPosted_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool released_ = false;
};
