// One direction of a proxied connection: reads chunks from one socket, holds
// each until its delivery time and writes it to the other. The end of the
// stream travels the same way and becomes a half-close on the far side.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "delayline.h"

class TcpPipe : public std::enable_shared_from_this<TcpPipe> {
public:
    using Socket = boost::asio::ip::tcp::socket;

    struct Hooks {
        // The stream's end went through: the far side is half-closed.
        std::function<void()> ended;
        // Either socket failed; the text says which and why.
        std::function<void(const std::string&)> failed;
        // How many bytes may still be delivered (cut-after-bytes), and the
        // count of bytes just delivered.
        std::function<std::size_t()> allowance;
        std::function<void(std::size_t)> delivered;
    };

    TcpPipe(boost::asio::io_context& io, std::shared_ptr<Socket> from, std::shared_ptr<Socket> to,
            DelayLine& line, std::size_t maxQueue, const char* fromName, const char* toName, Hooks hooks);

    void start();
    // No more reads, writes or hooks; the sockets are the owner's to close.
    void stop();
    std::size_t queued() const { return queued_; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes; // empty: the end of the stream
        DelayLine::Clock::time_point due;
        std::size_t sent = 0;
    };

    void read();
    void onRead(const boost::system::error_code& ec, std::size_t n);
    void pump();
    void onWritten(const boost::system::error_code& ec, std::size_t n);
    void fail(const char* side, const boost::system::error_code& ec);

    std::shared_ptr<Socket> from_;
    std::shared_ptr<Socket> to_;
    DelayLine& line_;
    std::size_t maxQueue_;
    const char* fromName_;
    const char* toName_;
    Hooks hooks_;
    boost::asio::steady_timer timer_;
    std::array<uint8_t, 16384> buffer_{};
    std::deque<Chunk> queue_;
    std::size_t queued_ = 0;
    bool reading_ = false;
    bool writing_ = false;
    bool waiting_ = false;
    bool endRead_ = false;
    bool stopped_ = false;
};
