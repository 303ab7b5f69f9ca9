#include "control.h"

#include <boost/asio/read_until.hpp>

#include <istream>
#include <unistd.h>

ControlInput::ControlInput(boost::asio::io_context& io, int fd,
                           std::function<void(const std::string&)> command,
                           std::function<void(const std::string&)> refused)
    : input_(io), buffer_(maxLine), command_(std::move(command)), refused_(std::move(refused)) {
    // Our own descriptor, so that closing it leaves the process's stdin alone.
    const int own = ::dup(fd);
    boost::system::error_code ec;
    if (own >= 0) {
        input_.assign(own, ec);
        if (ec)
            ::close(own);
    }
}

bool ControlInput::start() {
    if (!input_.is_open())
        return false;
    // epoll refuses regular files and /dev/null: no commands then.
    boost::system::error_code ec;
    input_.non_blocking(true, ec);
    if (ec)
        return false;
    read();
    return true;
}

void ControlInput::close() {
    closed_ = true;
    boost::system::error_code ignored;
    input_.close(ignored);
}

void ControlInput::read() {
    boost::asio::async_read_until(
        input_, buffer_, '\n', [this](const boost::system::error_code& ec, std::size_t n) {
            if (closed_ || ec == boost::asio::error::operation_aborted)
                return;
            if (ec == boost::asio::error::not_found) {
                // The line outgrew the buffer: drop what is there and the rest of it.
                buffer_.consume(buffer_.size());
                if (!skipping_)
                    refused_("a command line longer than " + std::to_string(maxLine) + " bytes");
                skipping_ = true;
                read();
                return;
            }
            if (ec) {
                // The end of the input, or an error: no more commands.
                if (buffer_.size() > 0 && !skipping_) {
                    std::string last(boost::asio::buffers_begin(buffer_.data()),
                                     boost::asio::buffers_end(buffer_.data()));
                    buffer_.consume(buffer_.size());
                    command_(last);
                }
                close();
                return;
            }
            std::string line(boost::asio::buffers_begin(buffer_.data()),
                             boost::asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(n) - 1);
            buffer_.consume(n);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (skipping_)
                skipping_ = false; // the end of the long line
            else
                command_(line);
            read();
        });
}
