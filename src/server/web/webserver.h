// The web side of the server (--http): the listening socket, the site, the
// origin rule and the connections. The Server owns it and runs it on its loop.
#pragma once

#include "server/web/origins.h"
#include "server/web/peers.h"
#include "server/web/webcontext.h"
#include "server/web/website.h"

#include <boost/asio.hpp>

#include <memory>
#include <string>

class WebServer {
public:
    WebServer(boost::asio::io_context& io, const boost::asio::any_io_executor& loop, ServerContext& context);
    ~WebServer();

    // Binds --http; false with the reason.
    bool start(std::string& error);
    uint16_t port() const { return port_; }

    // Closes the connections whose deadlines passed; forgets idle rates.
    void sweep(double steadyNow);
    // Stops accepting and ends every connection after what is queued.
    void shutdown();
    void abortAll();
    // Sockets still open.
    size_t open() const { return peers_.open(); }

private:
    void accept();
    void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    const boost::asio::any_io_executor& loop_;
    ServerContext& server_;
    boost::asio::ip::tcp::acceptor acceptor_;
    WebSite site_;
    WebPeers peers_;
    std::unique_ptr<OriginPolicy> origins_;
    std::unique_ptr<WebContext> context_;
    uint16_t port_ = 0;
    bool stopping_ = false;
};
