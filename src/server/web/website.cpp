#include "server/web/website.h"

namespace http = boost::beast::http;

WebSite::WebSite(ServerContext& context, const std::string& webRoot) : api_(context), files_(webRoot) {
    api_.addRoutes(routes_);
    // The page addresses a link may hold; the app reads the address and draws
    // the page (a name or id that names nothing is the app's to say).
    const StaticFiles* files = &files_;
    auto page = [files](const WebRequest& request, Respond respond) {
        respond(files->page(request.acceptsGzip));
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
    respond(files_.file(segments, request.acceptsGzip));
}
