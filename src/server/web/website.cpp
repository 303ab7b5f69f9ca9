/*
 * Decides what each HTTP address gets. The table holds the API and operator routes first, then the
 * app's page addresses; serve falls back to the web root for any other path outside /api. File
 * reads and page checks go through ctx_.logins.read, whose job reads on a worker and returns the
 * function that calls respond.
 */
#include "server/web/website.h"

#include "server/names.h"
#include "server/session.h"

#include <memory>

namespace http = boost::beast::http;

WebSite::WebSite(ServerContext& context, const std::string& webRoot, const boost::asio::any_io_executor& loop)
    : ctx_(context), api_(context), operators_(context, loop), files_(webRoot) {
    // These rows are added before the page rows, and match takes the first row that fits, so they
    // win when both match.
    api_.addRoutes(routes_);
    operators_.addRoutes(routes_);
    // The page addresses a link may hold: the app reads the address and draws
    // the page; one whose name or id names nothing is the app with a 404.
    auto always = [this](const WebRequest& request, Respond respond) {
        page(
            request.acceptsGzip, [] { return true; }, std::move(respond));
    };
    routes_.add("/", always);
    routes_.add("/ranking", always);
    routes_.add("/player/*", [this](const WebRequest& request, Respond respond) {
        AccountStore* store = ctx_.store;
        const std::string name = request.params[0];
        page(
            request.acceptsGzip,
            [store, name] {
                Account a;
                // A database that does not answer is the API's to report.
                return validLoginName(name) && store && store->find(name, a) != AccountStore::Lookup::Missing;
            },
            std::move(respond));
    });
    routes_.add("/match/*", [this](const WebRequest& request, Respond respond) {
        AccountStore* store = ctx_.store;
        uint64_t id = 0;
        // Parsed on the loop: "0", "+5" or a number over INT64_MAX leaves number false, and the
        // page becomes a 404.
        const bool number = parseNumber(request.params[0], 1, INT64_MAX, id);
        page(
            request.acceptsGzip,
            [store, number, id] {
                MatchRow m;
                return number && store && store->match(id, m) != AccountStore::Lookup::Missing;
            },
            std::move(respond));
    });
    routes_.add("/watch/*", [this](const WebRequest& request, Respond respond) {
        // The lobby is the loop's: look now, answer from the worker.
        const std::string key = nameKey(request.params[0]);
        // The address counts as playing when either side's name has the same nameKey as the
        // address.
        bool playing = false;
        for (const RunningMatch& m : ctx_.lobby.runningMatches().matches)
            playing = playing || nameKey(m.hostName) == key || nameKey(m.guestName) == key;
        page(
            request.acceptsGzip, [playing] { return playing; }, std::move(respond));
    });
}

void WebSite::serve(const WebRequest& request, Respond respond) const {
    std::vector<std::string> params;
    const std::vector<std::string>& segments = request.target.segments;
    if (const WebHandler* handler = routes_.match(segments, params)) {
        // A new request is needed to carry the params the match filled; the target is only
        // referenced, not copied.
        WebRequest matched{request.target, std::move(params), request.acceptsGzip, request.peer,
                           request.client};
        return (*handler)(matched, std::move(respond));
    }
    // An unknown /api address answers JSON instead of looking for a file of that name.
    if (!segments.empty() && segments[0] == "api")
        return respond(jsonError(http::status::not_found, "no such API address"));
    fromDisk(segments, request.acceptsGzip, std::move(respond));
}

void WebSite::fromDisk(std::vector<std::string> segments, bool acceptsGzip, Respond respond) const {
    const StaticFiles* files = &files_;
    ctx_.logins.read([files, segments = std::move(segments), acceptsGzip,
                      respond = std::move(respond)]() -> std::function<void()> {
        // The reply is held by shared_ptr, so copying the returned function copies a pointer, not
        // the body; the reply is moved out when the function runs.
        auto reply = std::make_shared<WebReply>(files->file(segments, acceptsGzip));
        return [reply, respond]() { respond(std::move(*reply)); };
    });
}

void WebSite::page(bool acceptsGzip, std::function<bool()> namesSomething, Respond respond) const {
    const StaticFiles* files = &files_;
    ctx_.logins.read([files, acceptsGzip, namesSomething = std::move(namesSomething),
                      respond = std::move(respond)]() -> std::function<void()> {
        auto reply = std::make_shared<WebReply>(files->file({"index.html"}, acceptsGzip));
        // When index.html itself fails, that error goes out and namesSomething never runs.
        // Otherwise the app's page is sent, with a 404 status when the address names nothing.
        if (reply->status == http::status::ok && !namesSomething()) {
            reply->status = http::status::not_found;
            reply->problem = "the address names nothing";
        }
        return [reply, respond]() { respond(std::move(*reply)); };
    });
}
