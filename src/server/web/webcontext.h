// What every connection of the web side shares. All of it lives in the
// WebServer and is used on the server's loop only.
#pragma once

#include <boost/asio/any_io_executor.hpp>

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
