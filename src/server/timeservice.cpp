/*
 * Answers SNTP requests over UDP, always keeping one receive pending. Each completion runs on the
 * strand, builds a reply from the request and the current time, and sends it synchronously to the
 * sender. A sent reply is counted, and the handler then arms the next receive; close() aborts that
 * chain.
 */
#include "server/timeservice.h"

#include "net/sntp/sntpwire.h"

namespace asio = boost::asio;

TimeService::TimeService(asio::io_context& io, const Loop& loop) : socket_(io), strand_(loop) {}

bool TimeService::open(const asio::ip::udp::endpoint& at, boost::system::error_code& ec) {
    socket_.open(at.protocol(), ec);
    if (!ec)
        socket_.bind(at, ec);
    if (ec)
        return false;
    // Non-blocking, so the synchronous send_to in the handler cannot stall the loop; a full send
    // buffer drops that reply instead.
    socket_.non_blocking(true, ec);
    receive();
    return true;
}

void TimeService::close() {
    boost::system::error_code ec;
    socket_.close(ec);
}

void TimeService::receive() {
    socket_.async_receive_from(
        asio::buffer(buffer_), peer_,
        asio::bind_executor(strand_, [this](const boost::system::error_code& ec, size_t n) {
            if (ec == asio::error::operation_aborted || !socket_.is_open())
                return;
            if (!ec) {
                SntpTimestamp received = sntpNow();
                auto reply = buildSntpReply(buffer_.data(), n, received, sntpNow());
                if (reply) {
                    boost::system::error_code sec;
                    socket_.send_to(asio::buffer(*reply), peer_, 0, sec);
                    if (!sec)
                        ++answered_;
                }
            }
            receive();
        }));
}
