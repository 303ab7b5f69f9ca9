// The time service: answers SNTP client requests on the server's UDP port, so
// that the players' clocks agree with the match clock.
#pragma once

#include <boost/asio.hpp>

#include <array>
#include <cstdint>

class TimeService {
public:
    using Loop = boost::asio::any_io_executor;

    TimeService(boost::asio::io_context& io, const Loop& loop);
    bool open(const boost::asio::ip::udp::endpoint& at, boost::system::error_code& ec);
    void close();
    uint64_t answered() const { return answered_; }

private:
    void receive();

    boost::asio::ip::udp::socket socket_;
    const Loop& strand_;
    boost::asio::ip::udp::endpoint peer_;
    std::array<uint8_t, 512> buffer_{};
    uint64_t answered_ = 0;
};
