// Commands on standard input, one per line, handed to a callback. A line
// longer than maxLine is refused and skipped; the end of the input ends the
// commands only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/streambuf.hpp>

#include <functional>
#include <string>

class ControlInput {
public:
    static constexpr std::size_t maxLine = 1024;

    // command gets each line without its end; refused gets a line too long.
    ControlInput(boost::asio::io_context& io, int fd, std::function<void(const std::string&)> command,
                 std::function<void(const std::string&)> refused);
    // False when the descriptor cannot be waited on (a regular file, say).
    bool start();
    void close();

private:
    void read();

    boost::asio::posix::stream_descriptor input_;
    boost::asio::streambuf buffer_;
    std::function<void(const std::string&)> command_;
    std::function<void(const std::string&)> refused_;
    bool skipping_ = false; // inside a line that was too long
    bool closed_ = false;
};
