/*
 * Runs one TCP connection on its strand. start makes the socket non-blocking and waits until it is
 * readable; onReadable then reads what the socket holds straight into the session. send queues
 * packets in the outbox and posts a single flush. flush tries a direct write and hands any rest to
 * async_write, and onWritten leads back into flush. close marks the connection closing, then later
 * tells the session and the server and lets the queue drain before finish shuts the socket; abort
 * empties the queue first.
 */
#include "server/connection.h"

#include "server/server.h"
#include "server/serverlog.h"

namespace asio = boost::asio;

Connection::Connection(Server& server, asio::ip::tcp::socket socket, const Loop& loop, std::string address)
    : server_(server), socket_(std::move(socket)), strand_(loop), address_(std::move(address)),
      outbox_(server.config().writeHighWater) {
    size_t colon = address_.rfind(':');
    host_ = colon == std::string::npos ? address_ : address_.substr(0, colon);
}

Connection::~Connection() = default;

void Connection::start(ServerContext& context) {
    boost::system::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    // read_some and write_some below rely on this: they must return would_block instead of
    // stalling the strand.
    socket_.non_blocking(true, ec);
    session_ = std::make_shared<ServerSession>(context, *this);
    waitRead();
}

void Connection::waitRead() {
    if (closing_)
        return;
    // The wait only signals readability and reads nothing, so no buffer is tied to a connection
    // while it waits.
    socket_.async_wait(
        asio::ip::tcp::socket::wait_read,
        asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& ec) {
            self->onReadable(ec);
        }));
}

void Connection::onReadable(const boost::system::error_code& ec) {
    if (closing_)
        return;
    if (ec)
        return close(ec == asio::error::operation_aborted ? "cancelled" : ec.message());
    // One buffer per thread: an idle connection holds no read buffer at all.
    thread_local uint8_t buffer[64 * 1024];
    // At most 16 reads per wake-up, so one busy peer cannot hold the strand for long. A read
    // shorter than the buffer means the socket is empty and ends the loop early.
    for (int round = 0; round < 16 && !closing_; ++round) {
        boost::system::error_code rec;
        size_t n = socket_.read_some(asio::buffer(buffer), rec);
        if (rec == asio::error::would_block || rec == asio::error::try_again)
            break;
        if (rec == asio::error::eof)
            return close("closed by the peer");
        if (rec)
            return close(rec.message());
        session_->receive(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    // This re-arms the wait even after 16 full rounds. Data still pending makes the next wait
    // complete at once.
    waitRead();
}

void Connection::send(const WorldPacket& packet) {
    if (finished_)
        return;
    // add fails once the queue would pass writeHighWater (256 KiB by default). The peer is then
    // dropped and its queue discarded.
    if (!outbox_.add(packet)) {
        serverLog("slow reader %s: over %zu bytes queued; disconnecting", address_.c_str(),
                  server_.config().writeHighWater);
        return abort();
    }
    server_.counters().messagesOut.fetch_add(1, std::memory_order_relaxed);
    // Write after the handlers that are ready now have run: what they send to
    // this peer goes out in one write.
    if (!outbox_.writing() && !flushPosted_) {
        flushPosted_ = true;
        asio::post(strand_, [self = shared_from_this()]() {
            self->flushPosted_ = false;
            self->flush();
        });
    }
}

void Connection::flush() {
    // Only one write is in flight at a time; onWritten calls flush again when it completes.
    if (outbox_.writing() || finished_)
        return;
    if (!outbox_.pending()) {
        if (closing_)
            finish();
        return;
    }
    // Most replies fit the socket buffer: try at once, and only wait when it is full.
    boost::system::error_code ec;
    size_t n = socket_.write_some(asio::buffer(outbox_.queued()), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        outbox_.clear();
        close(ec.message());
        return finish();
    }
    // On would_block nothing went out, so zero bytes count as sent.
    outbox_.sent(ec ? 0 : n);
    if (!outbox_.pending()) {
        if (closing_)
            finish();
        return;
    }
    // Whatever did not fit the socket buffer is written asynchronously.
    asio::async_write(
        socket_, asio::buffer(outbox_.startWrite()),
        asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& e,
                                                                 size_t w) { self->onWritten(e, w); }));
}

void Connection::onWritten(const boost::system::error_code& ec, size_t) {
    outbox_.written();
    if (ec) {
        outbox_.clear();
        close(ec.message());
        return finish();
    }
    flush();
}

void Connection::close(const std::string& why) {
    if (closing_)
        return;
    closing_ = true;
    closingSince_ = server_.clock().steady();
    // Never re-enter the lobby from inside one of its calls: leave later.
    asio::post(strand_, [self = shared_from_this(), why]() {
        self->session_->disconnected();
        self->server_.forget(*self, why);
        // What is queued goes out first (the posted flush finishes then).
        if (!self->outbox_.writing() && !self->flushPosted_)
            self->flush();
    });
}

void Connection::abort() {
    outbox_.clear();
    close("aborted");
    // finished_ is set here, so later sends are dropped and flush returns at once.
    finish();
}

void Connection::finish() {
    if (finished_)
        return;
    finished_ = true;
    // The finished_ guard above makes this run once per connection.
    server_.released();
    boost::system::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
}
