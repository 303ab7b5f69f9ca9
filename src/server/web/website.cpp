#include "server/web/website.h"

#include "server/session.h"

#include <memory>

namespace http = boost::beast::http;

WebSite::WebSite(ServerContext& context, const std::string& webRoot)
    : ctx_(context), api_(context), files_(webRoot) {
    api_.addRoutes(routes_);
    // The page addresses a link may hold; the app reads the address and draws
    // the page (a name or id that names nothing is the app's to say).
    auto page = [this](const WebRequest& request, Respond respond) {
        fromDisk({"index.html"}, request.acceptsGzip, std::move(respond));
    };
    for (const char* address : {"/", "/ranking", "/player/*", "/match/*", "/watch/*"})
        routes_.add(address, page);
    // Metrics for Prometheus go here, as one more row: routes_.add("/metrics", ...).
}

void WebSite::serve(const WebRequest& request, Respond respond) const {
    std::vector<std::string> params;
    const std::vector<std::string>& segments = request.target.segments;
    if (const WebHandler* handler = routes_.match(segments, params)) {
        WebRequest matched{request.target, std::move(params), request.acceptsGzip, request.peer};
        return (*handler)(matched, std::move(respond));
    }
    if (!segments.empty() && segments[0] == "api")
        return respond(jsonError(http::status::not_found, "no such API address"));
    fromDisk(segments, request.acceptsGzip, std::move(respond));
}

void WebSite::fromDisk(std::vector<std::string> segments, bool acceptsGzip, Respond respond) const {
    const StaticFiles* files = &files_;
    ctx_.logins.read([files, segments = std::move(segments), acceptsGzip,
                      respond = std::move(respond)]() -> std::function<void()> {
        auto reply = std::make_shared<WebReply>(files->file(segments, acceptsGzip));
        return [reply, respond]() { respond(std::move(*reply)); };
    });
}
