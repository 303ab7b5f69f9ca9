/*
 * Parses the textual address, then opens, configures, binds and starts listening on the caller's
 * acceptor; on any failure it returns false with the reason in error.
 */
#include "server/listener.h"

namespace asio = boost::asio;

bool listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
              std::string& error) {
    boost::system::error_code ec;
    const asio::ip::address addr = asio::ip::make_address(address, ec);
    if (ec) {
        error = "bad address " + address;
        return false;
    }
    const asio::ip::tcp::endpoint at(addr, port);
    // Each later step runs only while ec is clear, so ec ends up holding the first failure.
    acceptor.open(at.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(at, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}
