/*
 * Runs the HTTP listener on the server's loop. start binds, records the real port and builds the
 * shared WebContext; then accept and onAccepted chain one accept after another. Each new socket is
 * either refused at once by the WebPeers limits or handed to an HttpSession registered with
 * WebPeers. sweep, shutdown and abortAll pass through to WebPeers.
 */
#include "server/web/webserver.h"

#include "server/config.h"
#include "server/listener.h"
#include "server/serverlog.h"
#include "server/session.h"
#include "server/web/httpsession.h"

#include <boost/beast/http.hpp>

namespace asio = boost::asio;

WebServer::WebServer(asio::io_context& io, const asio::any_io_executor& loop, ServerContext& context)
    : io_(io), loop_(loop), server_(context), acceptor_(io), site_(context, context.config.webRoot, loop_),
      peers_(context.config.maxConnections, context.config.httpPerAddress, context.config.httpRequestRate,
             context.config.httpProxies) {}

WebServer::~WebServer() = default;

bool WebServer::start(std::string& error) {
    const ServerConfig& config = server_.config;
    std::string why;
    if (!listenOn(acceptor_, config.httpAddr, config.httpPort, why)) {
        error = "cannot listen for HTTP on " + config.httpAddr + ":" + std::to_string(config.httpPort) +
                ": " + why;
        return false;
    }
    // The port is read back from the socket, so a configured port of 0 yields the port the system
    // picked, which the origin policy needs.
    port_ = acceptor_.local_endpoint().port();
    origins_ = std::make_unique<OriginPolicy>(config.httpOrigins, config.httpAddr, port_);
    // The context refers to members of this object, so it is built only after origins_ exists.
    context_.reset(new WebContext{server_, config, loop_, site_, peers_, *origins_});
    serverLog("web: HTTP and /ws on %s:%u, pages from %s", config.httpAddr.c_str(), port_,
              config.webRoot.c_str());
    accept();
    return true;
}

void WebServer::accept() {
    // The sockets live on the loop's executor: Beast's timers and the
    // session's handlers then never run at the same time.
    acceptor_.async_accept(
        loop_, asio::bind_executor(loop_, [this](const boost::system::error_code& ec,
                                                 asio::ip::tcp::socket s) { onAccepted(ec, std::move(s)); }));
}

void WebServer::onAccepted(const boost::system::error_code& ec, asio::ip::tcp::socket socket) {
    // Returning without a new accept ends the chain once shutdown has begun.
    if (stopping_ || !acceptor_.is_open())
        return;
    if (ec) {
        serverLog("web: accept failed: %s", ec.message().c_str());
        // A failed accept is retried after 100 ms rather than at once. The lambda holds the
        // timer's shared_ptr, so the timer lives until it fires.
        auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        t->async_wait(asio::bind_executor(loop_, [this, t](const boost::system::error_code&) {
            if (!stopping_)
                accept();
        }));
        return;
    }
    boost::system::error_code pec;
    asio::ip::tcp::endpoint peer = socket.remote_endpoint(pec);
    // When the remote address cannot be read, all such sockets count under the one host "?".
    std::string host = pec ? "?" : peer.address().to_string();
    std::string address = pec ? "?" : host + ":" + std::to_string(peer.port());
    if (const char* why = peers_.refusal(host)) {
        serverLog("web: connection from %s refused: %s", address.c_str(), why);
        // One short answer, written at once or not at all: a refused peer gets no buffer of ours.
        WebReply reply = jsonError(boost::beast::http::status::service_unavailable, why);
        boost::beast::http::response<boost::beast::http::string_body> res{reply.status, 11};
        res.set(boost::beast::http::field::content_type, reply.contentType);
        res.body() = reply.body;
        res.keep_alive(false);
        res.prepare_payload();
        boost::system::error_code wec;
        // The socket is made non-blocking so that a full send buffer makes the write fail instead
        // of stalling the loop. Any write error is ignored and the socket is closed.
        socket.non_blocking(true, wec);
        boost::beast::http::write(socket, res, wec);
        socket.close(wec);
    } else {
        auto s = std::make_shared<HttpSession>(*context_, std::move(socket), address);
        peers_.joined(s, host);
        s->start();
    }
    accept();
}

void WebServer::sweep(double steadyNow) {
    peers_.sweep(steadyNow);
}

void WebServer::shutdown() {
    // stopping_ is set first so that an accept completing after the close starts no new one.
    stopping_ = true;
    boost::system::error_code ec;
    acceptor_.close(ec);
    peers_.shutdownAll();
}

void WebServer::abortAll() {
    peers_.abortAll();
}
