/*
 * Builds JSON error replies and keeps the route table. add splits a pattern into segments once,
 * and match walks the rows in the order they were added, comparing them segment by segment.
 */
#include "server/web/routes.h"

#include <nlohmann/json.hpp>

WebReply jsonError(boost::beast::http::status status, const std::string& why) {
    WebReply r;
    r.status = status;
    r.contentType = "application/json";
    r.problem = why;
    // The replace handler turns invalid UTF-8 in why into U+FFFD, so dump does not throw.
    r.body = nlohmann::json{{"status", static_cast<int>(status)}, {"error", why}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

void RouteTable::add(const std::string& pattern, WebHandler handler) {
    Route r;
    size_t at = 1;
    while (at < pattern.size()) {
        size_t slash = pattern.find('/', at);
        r.pattern.push_back(pattern.substr(at, slash - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    r.handler = std::move(handler);
    routes_.push_back(std::move(r));
}

const WebHandler* RouteTable::match(const std::vector<std::string>& segments,
                                    std::vector<std::string>& params) const {
    for (const Route& r : routes_) {
        if (r.pattern.size() != segments.size())
            continue;
        std::vector<std::string> taken;
        bool same = true;
        for (size_t i = 0; i < segments.size() && same; ++i) {
            if (r.pattern[i] == "*")
                taken.push_back(segments[i]);
            else
                same = r.pattern[i] == segments[i];
        }
        if (same) {
            params = std::move(taken);
            return &r.handler;
        }
    }
    return nullptr;
}
