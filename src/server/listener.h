// A TCP listening socket on an address and port of the settings, as the game
// port and the web port both open one.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

// Opens, binds (reusing the address, so that a restart need not wait) and
// listens; false with the system's reason. The port may be 0: the system picks.
bool listenOn(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
              std::string& error);
