/*
 * Ties one accepted client to its own connection to the target. start connects asynchronously, and
 * connected builds a delaying TcpPipe each way over the shared sockets. finish is reached from a
 * cut, a stop, a pipe failure or both pipes ending; it stops the pipes, closes both sockets,
 * reports closed and tells the proxy through gone.
 */
#include "tcplink.h"

#include <boost/asio/connect.hpp>

namespace {

void closeSocket(TcpPipe::Socket& s, bool reset) {
    boost::system::error_code ignored;
    // A socket already closed is skipped.
    if (!s.is_open())
        return;
    // Linger 0: close sends a reset instead of a graceful end.
    if (reset)
        s.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    s.close(ignored);
}

} // namespace

TcpLink::TcpLink(LinkContext& context, int id, boost::asio::ip::tcp::socket client)
    : ctx_(context), id_(id), client_(std::make_shared<TcpPipe::Socket>(std::move(client))),
      server_(std::make_shared<TcpPipe::Socket>(context.io)) {}

void TcpLink::start() {
    auto self = shared_from_this();
    // The handler holds a shared pointer, which keeps the link alive until the connect completes
    // even if the proxy has dropped it.
    boost::asio::async_connect(*server_, ctx_.target,
                               [self](const boost::system::error_code& ec,
                                      const boost::asio::ip::tcp::endpoint&) { self->connected(ec); });
}

void TcpLink::connected(const boost::system::error_code& ec) {
    // A cut or stop during the connect has already finished the link, so the late result is
    // ignored.
    if (finished_)
        return;
    if (ec) {
        finish("target: " + ec.message(), true);
        return;
    }
    boost::system::error_code ignored;
    server_->set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    client_->set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    ctx_.events.emit("connected", "\"conn\":" + std::to_string(id_));
    // The hooks hold only weak pointers, so the pipes, which the link owns, do not keep the link
    // alive in a cycle.
    std::weak_ptr<TcpLink> weak = weak_from_this();
    TcpPipe::Hooks hooks;
    hooks.ended = [weak] {
        if (auto l = weak.lock())
            l->ended();
    };
    hooks.failed = [weak](const std::string& why) {
        if (auto l = weak.lock())
            l->finish(why, true);
    };
    hooks.allowance = ctx_.allowance;
    hooks.delivered = ctx_.delivered;
    up_ = std::make_shared<TcpPipe>(ctx_.io, client_, server_, ctx_.up, ctx_.maxQueue, "client", "server",
                                    hooks);
    down_ = std::make_shared<TcpPipe>(ctx_.io, server_, client_, ctx_.down, ctx_.maxQueue, "server", "client",
                                      hooks);
    up_->start();
    down_->start();
}

void TcpLink::ended() {
    // Each pipe reports once, when it has passed its end of stream on; after both have reported,
    // the link closes without a reset.
    if (++ends_ == 2)
        finish("ended", false);
}

void TcpLink::finish(const std::string& reason, bool reset) {
    if (finished_)
        return;
    finished_ = true;
    if (up_)
        up_->stop();
    if (down_)
        down_->stop();
    closeSocket(*client_, reset);
    closeSocket(*server_, reset);
    ctx_.events.emit("closed", "\"conn\":" + std::to_string(id_) + ",\"reason\":" + Events::quote(reason));
    if (ctx_.gone)
        ctx_.gone(id_);
}
