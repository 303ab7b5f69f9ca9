// One HTTP connection: Beast reads each request (head and body capped, the
// whole request timed), the site answers it, and a /ws upgrade from an
// allowed origin hands the socket to a WsLink. Every refusal is answered with
// a JSON status and one log line.
#pragma once

#include "server/web/peers.h"
#include "server/web/routes.h"
#include "server/web/webcontext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>
#include <string>

class HttpSession : public WebPeer, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebContext& web, boost::asio::ip::tcp::socket socket, std::string address);

    void start();

    void close(const std::string& why) override;
    void abort() override;
    const char* overdue(double) override { return nullptr; }
    const std::string& peerAddress() const override { return address_; }

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void read();
    void onRead(const boost::beast::error_code& ec);
    void handle();
    void upgrade(const Target& target);
    // Refuses with a JSON error and a log line; `last` closes the connection after it.
    void refuse(boost::beast::http::status status, const std::string& why, bool last);
    void answer(WebReply reply, bool last);
    void onWritten(bool last, const boost::beast::error_code& ec);
    void finish();

    WebContext& web_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<Response> response_;
    std::string address_, host_;
    // Who the request is from, for logs: the peer, or the client a proxy names.
    std::string where_;
    std::string target_; // the request's method and target, for the log
    unsigned version_ = 11;
    bool keepAlive_ = true;
    bool stopping_ = false;
    bool writing_ = false;
    bool finished_ = false;
};
