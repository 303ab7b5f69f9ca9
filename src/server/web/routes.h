// The web side's route table: every address the HTTP port answers, one row
// each, matched segment by segment ("*" takes one segment). Handlers answer
// through a callback, so that a database read can finish on a worker first.
#pragma once

#include "server/web/target.h"

// status.hpp alone needs <ostream> first (Boost 1.74).
#include <ostream>

#include <boost/beast/http/status.hpp>

#include <functional>
#include <string>
#include <vector>

struct WebReply {
    boost::beast::http::status status = boost::beast::http::status::ok;
    std::string contentType;
    std::string body;
    std::string contentEncoding; // "gzip" for a stored compressed file
    std::string cacheControl = "no-store";
    std::string problem; // an error's reason, for the log line
};

// A JSON error: {"status": N, "error": why}.
WebReply jsonError(boost::beast::http::status status, const std::string& why);

struct WebRequest {
    const Target& target;
    std::vector<std::string> params; // the segments the "*" of the route took
    bool acceptsGzip = false;
    std::string peer;   // for the log: the address, and the proxy it came through
    std::string client; // the client's address, the proxy's word for it when through one
};

using Respond = std::function<void(WebReply)>;
using WebHandler = std::function<void(const WebRequest&, Respond)>;

class RouteTable {
public:
    // pattern: "/api/players/*/matches"; "/" is the root.
    void add(const std::string& pattern, WebHandler handler);
    // The handler of the first row that matches, or null; params filled.
    const WebHandler* match(const std::vector<std::string>& segments, std::vector<std::string>& params) const;

private:
    struct Route {
        std::vector<std::string> pattern;
        WebHandler handler;
    };
    std::vector<Route> routes_;
};
