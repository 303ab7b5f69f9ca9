// What every connection of the web side shares. All of it lives in the
// WebServer and is used on the server's loop only.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <string>
#include <string_view>

struct ServerConfig;
struct ServerContext;
class WebSite;
class WebPeers;
class OriginPolicy;

struct WebContext {
    ServerContext& server;
    const ServerConfig& config;
    const boost::asio::any_io_executor& loop;
    WebSite& site;
    WebPeers& peers;
    const OriginPolicy& origins;
};

// Text from a peer, fit for one log line: at most `max` bytes, anything but
// printable ASCII shown as '?'.
std::string printable(std::string_view text, size_t max = 120);
