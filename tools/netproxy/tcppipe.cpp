/*
 * Moves bytes one way between two sockets with a delay. read queues each chunk with a due time
 * from the DelayLine, pump writes the front chunk once it is due, and each write completion frees
 * queue space and restarts both. End of input travels as an empty chunk that half-closes the far
 * side. Hooks let the owner cap writes, count delivered bytes, and learn of the end or a failure.
 */
#include "tcppipe.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

TcpPipe::TcpPipe(boost::asio::io_context& io, std::shared_ptr<Socket> from, std::shared_ptr<Socket> to,
                 DelayLine& line, std::size_t maxQueue, const char* fromName, const char* toName, Hooks hooks)
    : from_(std::move(from)), to_(std::move(to)), line_(line), maxQueue_(maxQueue), fromName_(fromName),
      toName_(toName), hooks_(std::move(hooks)), timer_(io) {}

void TcpPipe::start() {
    read();
}

void TcpPipe::stop() {
    stopped_ = true;
    timer_.cancel();
}

void TcpPipe::read() {
    // Back-pressure: a full queue stops reading until writes drain it.
    if (stopped_ || reading_ || endRead_ || queued_ >= maxQueue_)
        return;
    reading_ = true;
    auto self = shared_from_this();
    from_->async_read_some(boost::asio::buffer(buffer_), [self](const boost::system::error_code& ec,
                                                                std::size_t n) { self->onRead(ec, n); });
}

void TcpPipe::onRead(const boost::system::error_code& ec, std::size_t n) {
    reading_ = false;
    if (stopped_)
        return;
    if (ec && ec != boost::asio::error::eof) {
        fail(fromName_, ec);
        return;
    }
    Chunk c;
    // End of input also gets a due time, so the half-close follows the data read before it.
    c.due = line_.deliveryFor(DelayLine::Clock::now());
    if (ec) {
        endRead_ = true;
    } else {
        c.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
        queued_ += n;
    }
    queue_.push_back(std::move(c));
    pump();
    read();
}

// Writes the first chunk when it is due, or waits for it.
void TcpPipe::pump() {
    if (stopped_ || writing_ || waiting_ || queue_.empty())
        return;
    Chunk& c = queue_.front();
    auto self = shared_from_this();
    if (DelayLine::Clock::now() < c.due) {
        waiting_ = true;
        timer_.expires_at(c.due);
        timer_.async_wait([self](const boost::system::error_code&) {
            self->waiting_ = false;
            self->pump();
        });
        return;
    }
    if (c.bytes.empty()) {
        boost::system::error_code ignored;
        // Half-close: the receiver sees end of stream while the other direction keeps flowing.
        to_->shutdown(Socket::shutdown_send, ignored);
        queue_.pop_front();
        if (hooks_.ended)
            hooks_.ended();
        return;
    }
    const std::size_t left = c.bytes.size() - c.sent;
    // A cut-after-bytes budget can split a chunk: with 300 bytes left in it and an allowance of
    // 100, only 100 are written now.
    const std::size_t n = std::min(left, hooks_.allowance ? hooks_.allowance() : left);
    if (n == 0)
        return; // the owner cuts the line
    writing_ = true;
    boost::asio::async_write(
        *to_, boost::asio::buffer(c.bytes.data() + c.sent, n),
        [self](const boost::system::error_code& ec, std::size_t k) { self->onWritten(ec, k); });
}

void TcpPipe::onWritten(const boost::system::error_code& ec, std::size_t n) {
    writing_ = false;
    if (stopped_)
        return;
    if (ec) {
        fail(toName_, ec);
        return;
    }
    Chunk& c = queue_.front();
    c.sent += n;
    // Lowering queued_ here lets the read below resume after back-pressure.
    queued_ -= n;
    if (c.sent == c.bytes.size())
        queue_.pop_front();
    if (hooks_.delivered)
        hooks_.delivered(n);
    if (stopped_)
        return; // the delivery armed a cut
    pump();
    read();
}

void TcpPipe::fail(const char* side, const boost::system::error_code& ec) {
    // Stops first, so pending completions on this pipe are ignored while the owner tears the link
    // down.
    stop();
    if (hooks_.failed)
        hooks_.failed(std::string(side) + ": " + ec.message());
}
