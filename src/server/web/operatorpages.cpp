/*
 * Serves two operator routes, and allowed() first checks each request's client address. /metrics
 * is built synchronously on the loop from the lobby, its stats and the shared counters. /healthz
 * starts a timer, a bus ping and a database check on a worker all at once. A shared Check object
 * gathers their results and answers exactly once, at the latest when healthWait runs out.
 */
#include "server/web/operatorpages.h"

#include "server/federation.h"
#include "server/session.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>

namespace http = boost::beast::http;

namespace {

// How long /healthz waits for the database and the bus.
constexpr auto healthWait = std::chrono::seconds(3);

// A simple figure of the page: one family with one sample.
struct Figure {
    // The name serves as both the family and its single unlabelled sample.
    const char* name;
    const char* type;
    const char* help;
    double value;
};

} // namespace

OperatorPages::OperatorPages(ServerContext& context, const boost::asio::any_io_executor& loop)
    : ctx_(context), loop_(loop) {}

void OperatorPages::addRoutes(RouteTable& routes) {
    routes.add("/metrics", [this](const WebRequest& request, Respond respond) {
        if (!allowed(request))
            return respond(jsonError(http::status::forbidden, "metrics are for the operator's machines"));
        WebReply r;
        // Names version 0.0.4 of the plain-text exposition format that scrapers read.
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        r.body = metrics();
        respond(std::move(r));
    });
    routes.add("/healthz", [this](const WebRequest& request, Respond respond) {
        if (!allowed(request))
            return respond(jsonError(http::status::forbidden, "health is for the operator's machines"));
        // respond is moved into health(), which may answer after this lambda has returned.
        health(std::move(respond));
    });
}

bool OperatorPages::allowed(const WebRequest& request) const {
    boost::system::error_code ec;
    // The client is the peer's host or the client a proxy names, so behind a proxy the forwarded
    // address is the one checked.
    const boost::asio::ip::address a = boost::asio::ip::make_address(request.client, ec);
    // A client that does not parse is refused, never matched.
    if (ec)
        return false;
    // Loopback is also accepted in its IPv4-mapped IPv6 form, which a dual-stack socket reports
    // for IPv4 callers.
    if (a.is_loopback() || (a.is_v6() && a.to_v6().is_v4_mapped() && a.to_v6().to_v4().is_loopback()))
        return true;
    // Compared with the configured list in the canonical text form from to_string().
    const std::vector<std::string>& from = ctx_.config.metricsFrom;
    return std::find(from.begin(), from.end(), a.to_string()) != from.end();
}

std::string OperatorPages::metrics() const {
    const Lobby& lobby = ctx_.lobby;
    const LobbyStats& s = lobby.stats();
    const ServerCounters& c = ctx_.counters;
    // Relaxed loads: each figure is read on its own, so one page may mix values from slightly
    // different moments.
    auto count = [](const std::atomic<uint64_t>& a) {
        return static_cast<double>(a.load(std::memory_order_relaxed));
    };
    const Figure figures[] = {
        {"zelvik_players_online", "gauge", "Players logged in on this instance.",
         static_cast<double>(lobby.playerCount())},
        {"zelvik_players_online_elsewhere", "gauge",
         "Players on the other instances, as last heard over the bus.",
         ctx_.bus ? static_cast<double>(ctx_.bus->othersOnline()) : 0.0},
        {"zelvik_onlookers", "gauge", "Connections without an account that watch a match.",
         static_cast<double>(lobby.onlookerCount())},
        {"zelvik_matches_running", "gauge", "Matches being played on this instance.",
         static_cast<double>(lobby.runningMatches().matches.size())},
        {"zelvik_matches_started_total", "counter", "Matches started.",
         static_cast<double>(s.matchesStarted)},
        {"zelvik_matches_ended_total", "counter", "Matches ended, however they ended.",
         static_cast<double>(s.matchesEnded)},
        {"zelvik_logins_total", "counter", "Logins let in, by password or resume token.", count(c.logins)},
        {"zelvik_messages_received_total", "counter", "Game messages received from clients.",
         count(c.messagesIn)},
        {"zelvik_messages_sent_total", "counter", "Game messages sent to clients, over TCP and WebSocket.",
         count(c.messagesOut)},
        {"zelvik_protocol_violations_total", "counter", "Connections cut for breaking the protocol.",
         count(c.violations)},
        {"zelvik_host_goals_refused_total", "counter",
         "Goals a host claimed that the server's own run has not.", static_cast<double>(s.goalsRefused)},
        {"zelvik_corrections_total", "counter",
         "Host collisions and updates relayed to the guest, each a correction of its prediction.",
         static_cast<double>(s.corrections)},
        {"zelvik_host_reports_differing_total", "counter",
         "Host collision reports that differ from the server's own run.", static_cast<double>(s.hostDiffers)},
        {"zelvik_worker_queue_depth", "gauge", "Logins and database reads waiting for a worker.",
         static_cast<double>(ctx_.logins.queued())},
        {"process_resident_memory_bytes", "gauge", "Resident memory of the server process.",
         static_cast<double>(residentBytes())},
    };
    // Each figure becomes a family header followed by one unlabelled sample with the same name.
    MetricsPage page;
    for (const Figure& f : figures) {
        page.family(f.name, f.type, f.help);
        page.sample(f.name, f.value);
    }
    page.family("zelvik_login_refusals_total", "counter", "Logins refused, by reason.");
    // One labelled sample per LoginRefusal value, from 0 up to count, reading loginRefusals by
    // that numeric index.
    for (size_t i = 0; i < static_cast<size_t>(LoginRefusal::count); ++i)
        page.sample("zelvik_login_refusals_total", count(c.loginRefusals[i]),
                    {{"reason", loginRefusalName(static_cast<LoginRefusal>(i))}});
    page.family("zelvik_messages_relayed_total", "counter",
                "Messages relayed: to the two players of a match, or to another instance over the bus.");
    // The match path comes from the lobby stats; the bus path comes from the federation, or is 0
    // without one, so both series always appear.
    page.sample("zelvik_messages_relayed_total", static_cast<double>(s.relayed), {{"path", "match"}});
    page.sample("zelvik_messages_relayed_total",
                ctx_.federation ? static_cast<double>(ctx_.federation->relayed()) : 0.0, {{"path", "bus"}});
    page.histogram("zelvik_database_round_trip_seconds", "Time of each database call, on the workers.",
                   c.databaseTimes);
    page.histogram("zelvik_bus_round_trip_seconds", "Time from each bus command to its reply.", c.busTimes);
    return page.text();
}

// Both asked at once; the answer goes out when both said or the wait is over.
void OperatorPages::health(Respond respond) const {
    // The timer, bus and database callbacks each hold a shared_ptr to Check, so it lives until the
    // last of them has run.
    struct Check {
        explicit Check(const boost::asio::any_io_executor& loop, Respond r)
            : timer(loop), respond(std::move(r)) {}
        boost::asio::steady_timer timer;
        Respond respond;
        // Stays "no answer" if the worker has not reported when the timer fires.
        std::string database = "no answer";
        std::string bus;
        bool databaseSaid = false, busSaid = false, answered = false;
        // Restarting soon: the balancer sends players elsewhere.
        bool draining = false;

        void answer() {
            // The timeout or the last result, whichever comes first, answers; later calls find
            // answered set and do nothing.
            if (answered)
                return;
            answered = true;
            // Cancelling makes the timer's handler run with an error code, which it ignores.
            timer.cancel();
            // A bus of "none" counts as reached; database "ok" with bus "no answer" after the wait
            // gives 503.
            const bool reached = database == "ok" && (bus == "ok" || bus == "none");
            nlohmann::json j{{"database", database}, {"bus", bus}};
            if (draining)
                j["draining"] = true;
            WebReply r;
            // While draining, the answer is 503 even when everything is reached, and the error
            // names the drain.
            if (reached && !draining) {
                j["status"] = "ok";
            } else {
                r.status = http::status::service_unavailable;
                r.problem =
                    "unhealthy: database " + database + ", bus " + bus + (draining ? ", draining" : "");
                j["status"] = static_cast<int>(r.status);
                j["error"] = reached ? "the server restarts soon (draining)"
                                     : "the server cannot reach its database or its bus";
            }
            r.contentType = "application/json";
            // The replace handler keeps dump() from throwing on invalid UTF-8, such as in a
            // database error text.
            r.body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            respond(std::move(r));
        }
        void maybeAnswer() {
            if (databaseSaid && busSaid)
                answer();
        }
    };
    auto check = std::make_shared<Check>(loop_, std::move(respond));
    check->draining = ctx_.lobby.draining();
    check->timer.expires_after(healthWait);
    // Only a timer that ran its full wait answers from here; a cancelled one carries an error
    // code.
    check->timer.async_wait([check](const boost::system::error_code& ec) {
        if (!ec)
            check->answer();
    });
    if (Bus* bus = ctx_.bus) {
        check->bus = "no answer";
        bus->ping([check](bool up) {
            check->bus = up ? "ok" : "down";
            check->busSaid = true;
            check->maybeAnswer();
        });
    } else {
        check->bus = "none";
        // With no bus, busSaid is set at once, so only the database is waited for.
        check->busSaid = true;
    }
    AccountStore* store = ctx_.store;
    // The reachability test runs on a worker; the function it returns is what runs back on the
    // loop and updates check.
    ctx_.logins.read([check, store]() -> std::function<void()> {
        std::string why = "no database";
        // A null store counts as down, with the reason "no database".
        const bool up = store && store->reachable(why);
        return [check, up, why] {
            check->database = up ? "ok" : "down: " + why;
            check->databaseSaid = true;
            check->maybeAnswer();
        };
    });
}
