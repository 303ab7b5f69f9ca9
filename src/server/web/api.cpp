/*
 * Serves the read-only JSON web API: addRoutes binds each path to a WebApi method, which checks
 * the path and query string on the calling thread and answers malformed requests at once.
 * Store-backed routes then hand a closure to offLoop, which runs it through ctx_.logins.read and
 * passes the finished WebReply to respond; those closures capture only copies and the store
 * pointer, never ctx_. The live route instead reads the lobby directly and needs no database.
 * Ranking and match-history pages return a "next" cursor taken from their last row whenever a page
 * comes back full.
 */
#include "server/web/api.h"

#include "server/names.h"
#include "server/session.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace http = boost::beast::http;
using json = nlohmann::json;

namespace {

// Page size when ?limit is absent; pageSize caps it at each route's maximum, so with a maximum of
// 20 the default page is 20, not 50.
constexpr uint32_t defaultPage = 50;

WebReply jsonReply(const json& value) {
    WebReply r;
    r.contentType = "application/json";
    // Names are checked ASCII, but a byte that is not UTF-8 must never end the reply.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

// Every failed store call becomes this one 503 reply, whatever method failed.
WebReply storeFailed() {
    return jsonError(http::status::service_unavailable, "the database did not answer");
}

// The page size of ?limit=N: default, or 1..max; false: a malformed one.
bool pageSize(const Target& target, uint32_t max, uint32_t& out) {
    auto it = target.query.find("limit");
    if (it == target.query.end()) {
        out = std::min(defaultPage, max);
        return true;
    }
    uint64_t n = 0;
    // parseNumber is given the range 1..max, so ?limit=0 or a value above max makes the route
    // answer 400.
    if (!parseNumber(it->second, 1, max, n))
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// Only names the query may take.
bool onlyParameters(const Target& target, std::initializer_list<const char*> known, std::string& unknown) {
    // The first unknown name met is reported: for ?after=1&x=2 against {after, limit}, unknown
    // becomes x.
    for (const auto& p : target.query) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || p.first == k;
        if (!ok) {
            unknown = p.first;
            return false;
        }
    }
    return true;
}

// The record's file, when the server still keeps it (old ones are pruned);
// the name comes from the database, and is checked as a plain file name.
std::string keptRecord(const std::string& folder, const std::string& name) {
    std::error_code ec;
    // Rejects names that could leave the folder or name a hidden file: a slash anywhere, or a
    // leading dot, which covers . and ..; an empty name or folder, or a name longer than 128
    // bytes, also yields an empty string.
    if (name.empty() || folder.empty() || name.size() > 128 || name.find('/') != std::string::npos ||
        name[0] == '.')
        return std::string();
    std::string path = folder + "/" + name;
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so a pruned record simply yields an empty string.
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

// The sign of result picks won, lost or drawn, ratings appear only for rated matches, and record
// becomes a link or null.
json historyJson(const HistoryRow& r) {
    json m = {{"id", r.match},
              {"opponent", r.opponentName},
              {"ownScore", r.ownScore},
              {"opponentScore", r.opponentScore},
              {"result", r.result > 0   ? "won"
                         : r.result < 0 ? "lost"
                                        : "drawn"},
              {"rated", r.rated},
              {"endedMs", r.endedMs}};
    if (r.rated) {
        m["ratingBefore"] = r.ratingBefore;
        m["ratingAfter"] = r.ratingAfter;
    }
    // The link uses the match id, never the stored file name, so the file name stays on the
    // server.
    m["record"] = r.record.empty() ? json(nullptr) : json("/api/records/" + std::to_string(r.match));
    return m;
}

} // namespace

void WebApi::addRoutes(RouteTable& routes) {
    // Adapts a member-function pointer to a route handler that captures this, so the WebApi must
    // outlive the route table's use of it.
    auto bind = [this](void (WebApi::*f)(const WebRequest&, Respond)) {
        return [this, f](const WebRequest& request, Respond respond) {
            (this->*f)(request, std::move(respond));
        };
    };
    routes.add("/api/ranking", bind(&WebApi::ranking));
    routes.add("/api/players/*", bind(&WebApi::player));
    routes.add("/api/players/*/matches", bind(&WebApi::playerMatches));
    routes.add("/api/matches/live", bind(&WebApi::live));
    routes.add("/api/records/*", bind(&WebApi::record));
    routes.add("/api/records/*/file", bind(&WebApi::recordFile));
}

void WebApi::offLoop(std::function<WebReply()> work, Respond respond) {
    // Without a store, every database-backed route answers 503 at once, on the calling thread, and
    // work never runs.
    if (!ctx_.store)
        return respond(jsonError(http::status::service_unavailable, "this server keeps no database"));
    // work runs inside ctx_.logins.read; the closure it returns carries the reply to respond, so
    // respond runs only when that closure is invoked.
    ctx_.logins.read([work = std::move(work), respond = std::move(respond)]() -> std::function<void()> {
        // The reply sits in a shared_ptr because std::function needs a copyable callable; the
        // single respond call then moves it out.
        auto reply = std::make_shared<WebReply>(work());
        return [reply, respond]() { respond(std::move(*reply)); };
    });
}

void WebApi::ranking(const WebRequest& request, Respond respond) {
    std::string unknown;
    // Every check happens before offLoop, so a malformed request never reaches the database.
    if (!onlyParameters(request.target, {"after", "limit"}, unknown))
        return respond(jsonError(http::status::bad_request, "unknown parameter " + unknown));
    uint32_t count = 0;
    if (!pageSize(request.target, maxRankingRows, count))
        return respond(
            jsonError(http::status::bad_request, "limit must be 1 to " + std::to_string(maxRankingRows)));
    // Without after, the page starts at the top; ?after=RATING:ID makes it continue past that key.
    RankingPage page = RankingPage::Top;
    RankingKey key;
    auto after = request.target.query.find("after");
    if (after != request.target.query.end()) {
        if (!parseRankingKey(after->second, key))
            return respond(jsonError(http::status::bad_request, "after must be RATING:ID"));
        page = RankingPage::After;
    }
    AccountStore* store = ctx_.store;
    offLoop(
        [store, page, key, count]() {
            std::vector<RankingRow> rows;
            if (!store->ranking(page, 0, key, count, rows))
                return storeFailed();
            json list = json::array();
            for (const RankingRow& r : rows)
                list.push_back({{"place", r.place},
                                {"id", r.id},
                                {"name", r.name},
                                {"rating", r.rating},
                                {"deviation", r.deviation},
                                {"played", r.played}});
            // next stays null on a short page. With limit 50, 50 rows give a next key built from
            // row 50's rating and id, and 37 rows give null. An exactly full last page therefore
            // leads to one empty page.
            json out = {{"rows", list}, {"next", nullptr}};
            // A full page may have more after it: its last row is the next key.
            if (rows.size() == count)
                out["next"] = formatRankingKey(RankingKey{rows.back().rating, rows.back().id});
            return jsonReply(out);
        },
        std::move(respond));
}

void WebApi::player(const WebRequest& request, Respond respond) {
    // The first path parameter, copied so the lambda owns it.
    const std::string name = request.params[0];
    if (!request.target.query.empty())
        return respond(jsonError(http::status::bad_request, "this address takes no parameters"));
    // A name that could not be a login name gets the same 404 as an unknown player, without a
    // store query.
    if (!validLoginName(name))
        return respond(jsonError(http::status::not_found, "no player of that name"));
    AccountStore* store = ctx_.store;
    offLoop(
        [store, name]() {
            Account a;
            AccountStore::Lookup found = store->find(name, a);
            if (found == AccountStore::Lookup::Missing)
                return jsonError(http::status::not_found, "no player named " + name);
            if (found == AccountStore::Lookup::Failed)
                return storeFailed();
            HistoryQuery q;
            // Only rated matches, at most maxRatingPoints of them, feed the rating chart; each
            // point is that match's ratingAfter.
            q.count = maxRatingPoints;
            q.ratedOnly = true;
            std::vector<HistoryRow> rated;
            if (!store->history(a.id, q, rated))
                return storeFailed();
            // Oldest first, as a chart draws them.
            json points = json::array();
            for (auto it = rated.rbegin(); it != rated.rend(); ++it)
                points.push_back(
                    {{"match", it->match}, {"rating", it->ratingAfter}, {"endedMs", it->endedMs}});
            return jsonReply({{"id", a.id},
                              {"name", a.name},
                              {"rating", a.rating.rating},
                              {"deviation", a.rating.deviation},
                              {"played", a.stats.played},
                              {"won", a.stats.won},
                              {"lost", a.stats.lost},
                              {"drawn", a.stats.drawn},
                              {"ratings", points}});
        },
        std::move(respond));
}

void WebApi::playerMatches(const WebRequest& request, Respond respond) {
    const std::string name = request.params[0];
    std::string unknown;
    if (!onlyParameters(request.target, {"before", "limit"}, unknown))
        return respond(jsonError(http::status::bad_request, "unknown parameter " + unknown));
    HistoryQuery q;
    if (!pageSize(request.target, maxHistoryRows, q.count))
        return respond(
            jsonError(http::status::bad_request, "limit must be 1 to " + std::to_string(maxHistoryRows)));
    auto before = request.target.query.find("before");
    // before, when given, must be in 1..INT64_MAX and is the previous page's next, which is that
    // page's last match id.
    if (before != request.target.query.end() && !parseNumber(before->second, 1, INT64_MAX, q.before))
        return respond(jsonError(http::status::bad_request, "before must be a match id"));
    if (!validLoginName(name))
        return respond(jsonError(http::status::not_found, "no player of that name"));
    AccountStore* store = ctx_.store;
    // Copies of the store pointer and the records folder let the lambda run without touching ctx_.
    const std::string records = ctx_.recordsDir;
    offLoop(
        [store, name, q, records]() {
            Account a;
            AccountStore::Lookup found = store->find(name, a);
            if (found == AccountStore::Lookup::Missing)
                return jsonError(http::status::not_found, "no player named " + name);
            if (found == AccountStore::Lookup::Failed)
                return storeFailed();
            std::vector<HistoryRow> rows;
            if (!store->history(a.id, q, rows))
                return storeFailed();
            json list = json::array();
            for (HistoryRow& r : rows) {
                // A record whose file is gone or whose name fails keptRecord's checks is cleared,
                // so historyJson writes null instead of a dead link; this touches the filesystem
                // once per row.
                if (keptRecord(records, r.record).empty())
                    r.record.clear();
                list.push_back(historyJson(r));
            }
            json out = {{"player", a.name}, {"matches", list}, {"next", nullptr}};
            // Same rule as the ranking: a full page yields the last match id as next, a short one
            // null.
            if (rows.size() == q.count)
                out["next"] = rows.back().match;
            return jsonReply(out);
        },
        std::move(respond));
}

// Served from the lobby on the calling thread, with no store, so it works on a server without a
// database.
void WebApi::live(const WebRequest& request, Respond respond) {
    if (!request.target.query.empty())
        return respond(jsonError(http::status::bad_request, "this address takes no parameters"));
    json list = json::array();
    for (const RunningMatch& m : ctx_.lobby.runningMatches().matches)
        list.push_back({{"id", m.id},
                        {"host", m.hostName},
                        {"guest", m.guestName},
                        {"hostScore", m.hostScore},
                        {"guestScore", m.guestScore},
                        {"time", m.time},
                        {"spectators", m.spectators}});
    // Whether a page may watch over /ws without an account.
    const bool onlookers = ctx_.config.extensions && ctx_.config.maxOnlookers > 0;
    respond(jsonReply({{"matches", list}, {"watchDelay", ctx_.config.watchDelay}, {"onlookers", onlookers}}));
}

// The match id of /api/records/ID[/file]; false when the answer went already.
bool WebApi::matchOf(const WebRequest& request, uint64_t& id, Respond& respond) {
    if (!request.target.query.empty()) {
        respond(jsonError(http::status::bad_request, "this address takes no parameters"));
        return false;
    }
    if (!parseNumber(request.params[0], 1, INT64_MAX, id)) {
        respond(jsonError(http::status::not_found, "no match with that id"));
        return false;
    }
    return true;
}

void WebApi::record(const WebRequest& request, Respond respond) {
    uint64_t id = 0;
    if (!matchOf(request, id, respond))
        return;
    AccountStore* store = ctx_.store;
    const std::string records = ctx_.recordsDir;
    offLoop(
        [store, id, records]() {
            MatchRow m;
            AccountStore::Lookup found = store->match(id, m);
            if (found == AccountStore::Lookup::Missing)
                return jsonError(http::status::not_found, "no match " + std::to_string(id));
            if (found == AccountStore::Lookup::Failed)
                return storeFailed();
            json out = {{"id", m.id},
                        {"host", m.hostName},
                        {"guest", m.guestName},
                        {"hostScore", m.hostScore},
                        {"guestScore", m.guestScore},
                        {"outcome", m.outcome},
                        {"endReason", m.endReason},
                        {"rated", m.rated},
                        {"startedMs", m.startedMs},
                        {"endedMs", m.endedMs},
                        {"record", nullptr}};
            // Rating changes are listed only for rated matches; record stays null unless its file
            // is still kept.
            if (m.rated)
                out["ratings"] = {{"hostBefore", m.hostBefore},
                                  {"hostAfter", m.hostAfter},
                                  {"guestBefore", m.guestBefore},
                                  {"guestAfter", m.guestAfter}};
            std::string path = keptRecord(records, m.record);
            if (!path.empty()) {
                std::error_code ec;
                // If the size cannot be read, bytes is 0 and the rest of the reply still goes out.
                uintmax_t size = std::filesystem::file_size(path, ec);
                out["record"] = {{"url", "/api/records/" + std::to_string(m.id) + "/file"},
                                 {"bytes", ec ? 0 : size}};
            }
            return jsonReply(out);
        },
        std::move(respond));
}

void WebApi::recordFile(const WebRequest& request, Respond respond) {
    uint64_t id = 0;
    if (!matchOf(request, id, respond))
        return;
    AccountStore* store = ctx_.store;
    const std::string records = ctx_.recordsDir;
    offLoop(
        [store, id, records]() {
            MatchRow m;
            AccountStore::Lookup found = store->match(id, m);
            // A missing match and a match whose file is gone give the same 404; only a store
            // failure gives 503.
            if (found == AccountStore::Lookup::Failed)
                return storeFailed();
            std::string path = found == AccountStore::Lookup::Found ? keptRecord(records, m.record) : "";
            if (path.empty())
                return jsonError(http::status::not_found, "no record of match " + std::to_string(id));
            std::error_code ec;
            uintmax_t size = std::filesystem::file_size(path, ec);
            std::ifstream in(path, std::ios::binary);
            // A record larger than the game's own limit is no record of ours.
            if (ec || size > maxRecordBytes || !in)
                return jsonError(http::status::internal_server_error, "the record cannot be read");
            WebReply r;
            r.contentType = "application/octet-stream";
            // The whole file is read into the body, which the maxRecordBytes check bounds.
            r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A record never changes once written.
            r.cacheControl = "public, max-age=86400, immutable";
            return r;
        },
        std::move(respond));
}
