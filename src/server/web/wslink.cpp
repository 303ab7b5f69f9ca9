/*
 * Carries one WebSocket player over Beast. start completes the upgrade from an HTTP request,
 * onAccepted creates the ServerSession, and read and onRead feed it each binary message. Outgoing
 * packets gather in the Outbox and leave one write at a time through a posted flush. Closing runs
 * close, flush, finish and closeSocket in turn, and closeSocket tells WebPeers the slot is free.
 * Each handler holds shared_from_this to keep the link alive.
 */
#include "server/web/wslink.h"

#include "server/config.h"
#include "server/serverlog.h"
#include "server/session.h"
#include "server/web/peers.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

WsLink::WsLink(WebContext& web, websocket::stream<beast::tcp_stream> ws, std::string address)
    : web_(web), ws_(std::move(ws)), address_(std::move(address)), outbox_(web.config.writeHighWater) {}

WsLink::~WsLink() = default;

void WsLink::start(beast::http::request<beast::http::string_body> request) {
    // The TCP stream's own timer is turned off; the WebSocket timeout options set below govern
    // instead.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    // For example, an httpSeconds of 10 gives a 10000 ms handshake limit.
    timeout.handshake_timeout =
        std::chrono::milliseconds(static_cast<int64_t>(web_.config.httpSeconds * 1000));
    // Idle players are the session's business (its login and idle deadlines).
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "zelvikfootball-server"); }));
    ws_.read_message_max(web_.config.wsMessageBytes);
    ws_.binary(true);
    ws_.async_accept(request,
                     asio::bind_executor(web_.loop, [self = shared_from_this()](const beast::error_code& ec) {
                         self->onAccepted(ec);
                     }));
}

void WsLink::onAccepted(const beast::error_code& ec) {
    if (closing_)
        return;
    if (ec) {
        serverLog("web %s: WebSocket handshake failed: %s", address_.c_str(), ec.message().c_str());
        // closing_ stops later reads and closes; finish then shuts the socket and frees the slot.
        closing_ = true;
        return finish();
    }
    serverLog("web %s: WebSocket player connected", address_.c_str());
    session_ = std::make_shared<ServerSession>(web_.server, *this);
    read();
}

void WsLink::read() {
    if (closing_)
        return;
    ws_.async_read(in_,
                   asio::bind_executor(web_.loop, [self = shared_from_this()](const beast::error_code& ec,
                                                                              size_t) { self->onRead(ec); }));
}

void WsLink::onRead(const beast::error_code& ec) {
    if (closing_)
        return;
    // Checked before the generic error so that an oversized message is logged with the limit.
    if (ec == websocket::error::message_too_big) {
        serverLog("web %s: WebSocket message over %u bytes; closing", address_.c_str(),
                  web_.config.wsMessageBytes);
        return close("message over the limit");
    }
    if (ec == websocket::error::closed)
        return close("closed by the peer");
    if (ec)
        return close(ec == asio::error::operation_aborted ? "cancelled" : ec.message());
    if (!ws_.got_binary()) {
        serverLog("web %s: a text WebSocket message; the game speaks binary; closing", address_.c_str());
        return close("text message");
    }
    auto data = in_.data();
    session_->receive(static_cast<const uint8_t*>(data.data()), data.size());
    // The whole message is consumed, so the next read starts on an empty buffer.
    in_.consume(in_.size());
    // Give a large buffer back: an idle player holds none.
    if (in_.capacity() > Outbox::keptBuffer)
        in_.shrink_to_fit();
    read();
}

void WsLink::send(const WorldPacket& packet) {
    if (finished_)
        return;
    // A full outbox means the reader is too slow: abort drops what is queued and the socket at
    // once.
    if (!outbox_.add(packet)) {
        serverLog("slow reader %s: over %zu bytes queued; disconnecting", address_.c_str(),
                  web_.config.writeHighWater);
        return abort();
    }
    web_.server.counters.messagesOut.fetch_add(1, std::memory_order_relaxed);
    // What the handlers ready now send goes out in one message.
    if (!outbox_.writing() && !flushPosted_) {
        flushPosted_ = true;
        asio::post(web_.loop, [self = shared_from_this()]() {
            self->flushPosted_ = false;
            self->flush();
        });
    }
}

void WsLink::flush() {
    if (outbox_.writing() || finished_)
        return;
    // An empty queue is where a pending close completes.
    if (!outbox_.pending()) {
        if (closing_)
            finish();
        return;
    }
    ws_.async_write(
        asio::buffer(outbox_.startWrite()),
        asio::bind_executor(web_.loop, [self = shared_from_this()](const beast::error_code& ec, size_t) {
            self->onWritten(ec);
        }));
}

void WsLink::onWritten(const beast::error_code& ec) {
    // written runs first, even on error, so the outbox has left its writing state before clear and
    // close.
    outbox_.written();
    if (ec) {
        outbox_.clear();
        close(ec.message());
        return closeSocket();
    }
    flush();
}

void WsLink::close(const std::string& why) {
    if (closing_)
        return;
    closing_ = true;
    // Never re-enter the lobby from inside one of its calls: leave later.
    asio::post(web_.loop, [self = shared_from_this(), why]() {
        // Running later keeps disconnected out of the lobby call that asked to close; a link with
        // no session yet skips it.
        if (self->session_)
            self->session_->disconnected();
        (void)why;
        // What is queued goes out first (the posted flush finishes then).
        if (!self->outbox_.writing() && !self->flushPosted_)
            self->flush();
    });
}

const char* WsLink::overdue(double steadyNow) {
    // No deadline applies once closing has begun, or before the handshake has created a session.
    if (closing_ || !session_)
        return nullptr;
    return session_->overdue(steadyNow);
}

void WsLink::abort() {
    outbox_.clear();
    close("aborted");
    // The socket closes right away and fails any write in flight; the posted step from close still
    // tells the session.
    closeSocket();
}

void WsLink::finish() {
    if (finished_)
        return;
    finished_ = true;
    if (!ws_.is_open())
        return closeSocket();
    // A polite close; its handshake timeout bounds a peer that never answers.
    ws_.async_close(websocket::close_code::normal,
                    asio::bind_executor(web_.loop, [self = shared_from_this()](const beast::error_code&) {
                        self->closeSocket();
                    }));
}

void WsLink::closeSocket() {
    finished_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // released_ makes left run only once, since both onWritten and finish's handler can reach
    // here.
    if (!released_) {
        released_ = true;
        web_.peers.left(*this);
    }
}
