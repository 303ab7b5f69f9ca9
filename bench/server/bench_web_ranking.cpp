// The ranking from a running server at scale, as its two kinds of client ask
// for it: the game's CMSG_RANKING over TCP and the web's GET /api/ranking
// over HTTP (keep-alive), side by side in one run on one database of N
// accounts (1,000,000 by default) in SQLite. C clients of each kind (8) ask in
// a closed loop for S seconds (10): pages of 100 by key, from keys spread over
// the whole ranking. Prints requests per second and the median and p99 time
// of one request.
//
//   bench_web_ranking [--accounts N] [--clients C] [--seconds S]
#include "freeport.h"
#include "rankingfill.h"
#include "testserver.h"

#include "server/accounts.h"
#include "server/web/target.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Seconds on the monotonic steady clock; one call sets the shared deadline and two calls bracket
// each timed request, so wall-clock jumps never skew a result.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Holds only answered requests, so requests always equals ms.size(); failures are counted apart,
// and load() returns ms sorted ascending for print() to index.
struct Result {
    size_t requests = 0;
    size_t failures = 0;
    std::vector<double> ms;
};

// C threads, each running `client` (one connection, a closed loop until
// `until`) and adding what it timed.
Result load(unsigned clients, double seconds,
            const std::function<void(unsigned, double, std::vector<double>&, size_t&)>& client) {
    // Each thread writes only its own slot in times and failures, so no locking is needed; the
    // slots are merged only after every join.
    std::vector<std::vector<double>> times(clients);
    std::vector<size_t> failures(clients, 0);
    std::vector<std::thread> threads;
    // One deadline is fixed before any thread starts, so threads created later get slightly less
    // time, and a request begun just before it may finish after it.
    const double until = now() + seconds;
    for (unsigned c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { client(c, until, times[c], failures[c]); });
    for (std::thread& t : threads)
        t.join();
    Result r;
    for (unsigned c = 0; c < clients; ++c) {
        r.ms.insert(r.ms.end(), times[c].begin(), times[c].end());
        r.failures += failures[c];
    }
    r.requests = r.ms.size();
    // Sorting here lets print() read the median and p99 as plain indexes.
    std::sort(r.ms.begin(), r.ms.end());
    return r;
}

void print(const char* what, const Result& r, double seconds) {
    // Guards the indexing below, which would be out of range on an empty vector.
    if (r.ms.empty()) {
        std::printf("%-34s no answers (%zu failures)\n", what, r.failures);
        return;
    }
    // The rate divides by the requested seconds, not the measured time; with 250 answers the
    // median is ms[125] and p99 is ms[min(249, 247)] = ms[247], while with 50 answers p99 becomes
    // ms[49], the slowest.
    std::printf("%-34s %8.0f requests/s  median %6.2f ms  p99 %6.2f ms  (%zu requests, %zu failures)\n", what,
                static_cast<double>(r.requests) / seconds, r.ms[r.ms.size() / 2],
                r.ms[std::min(r.ms.size() - 1, r.ms.size() * 99 / 100)], r.requests, r.failures);
}

} // namespace

int main(int argc, char** argv) {
    unsigned accounts = 1000000, clients = 8;
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--accounts" && i + 1 < argc) {
            // A non-numeric value makes strtoul return 0, which the range check below rejects.
            accounts = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--clients" && i + 1 < argc) {
            clients = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::strtod(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: bench_web_ranking [--accounts N] [--clients C] [--seconds S]\n");
            return 2;
        }
    }
    // Written as !(seconds >= 1.0) so a NaN from strtod is also refused.
    if (accounts < 1000 || accounts > 50000000 || clients < 1 || clients > 256 || !(seconds >= 1.0) ||
        seconds > 3600.0) {
        std::fprintf(stderr, "--accounts wants 1000 to 50000000, --clients 1 to 256, --seconds 1 to 3600\n");
        return 2;
    }
    ServerProcess server;
    std::string error;
    {
        // The block ends this store's lifetime before fillRankingSqlite opens the same file by
        // path.
        auto store = openAccountStore(server.dbPath(), StoreOptions(), error); // the schema
        if (!store) {
            std::fprintf(stderr, "sqlite: %s\n", error.c_str());
            return 1;
        }
    }
    double t = now();
    if (!fillRankingSqlite(server.dbPath(), accounts, error)) {
        std::fprintf(stderr, "sqlite: cannot fill: %s\n", error.c_str());
        return 1;
    }
    std::printf("sqlite: %u accounts filled in %.1f s\n", accounts, now() - t);

    // Keys spread over the ranking, found once: every 100th place's row.
    std::vector<RankingKey> keys;
    {
        auto store = openAccountStore(server.dbPath(), StoreOptions(), error);
        if (!store) {
            std::fprintf(stderr, "sqlite: %s\n", error.c_str());
            return 1;
        }
        // Probes ratings 800, 825, … 2200, which is 57 steps. Each asks for one row after the key
        // {r, 0xFFFFFFFF}, so it finds the first row past that rating. A probe that errs or finds
        // no row adds no key.
        for (double r = 800.0; r <= 2200.0; r += 25.0) {
            std::vector<RankingRow> rows;
            if (store->ranking(RankingPage::After, 0, RankingKey{r, 0xFFFFFFFFu}, 1, rows) && !rows.empty())
                keys.push_back(RankingKey{rows[0].rating, rows[0].id});
        }
        // The store is closed before the server process opens the database.
        store->close();
    }
    std::printf("%zu keys from rating 800 to 2200\n", keys.size());

    const uint16_t httpPort = freeLoopbackPort();
    const std::string root = server.dbPath() + ".web";
    std::system(("mkdir -p '" + root + "'").c_str());
    // The web root gets a minimal index page before the server is pointed at it.
    std::ofstream(root + "/index.html") << "<!doctype html><title>bench</title>";
    std::vector<std::string> args = fastHashArgs;
    // The HTTP, per-address and message limits are raised far above what the clients send, so the
    // numbers measure the ranking rather than rate limiting.
    args.insert(args.end(), {"--http", "127.0.0.1:" + std::to_string(httpPort), "--web-root", root,
                             "--http-rate", "1000000", "--http-per-address", "1000", "--max-per-address",
                             "1000", "--msg-rate", "1000000", "--msg-burst", "1000000"});
    // Waiting for this log line keeps the HTTP clients from connecting before the web listener is
    // up.
    if (!server.start(args) || !server.waitLog("web: HTTP and /ws on")) {
        std::fprintf(stderr, "the server did not start:\n%s\n", server.log().c_str());
        return 1;
    }
    std::printf("%u clients of each kind, %.0f s each, pages of 100 by key\n", clients, seconds);

    // The game's way: logged-in players asking CMSG_RANKING, one at a time each.
    std::vector<std::unique_ptr<TestClient>> players;
    for (unsigned c = 0; c < clients; ++c) {
        auto p = std::make_unique<TestClient>();
        // Any client that cannot connect or log in aborts the whole run, printing the server's
        // refusal text.
        if (!p->connect(server.port()) || p->login("bench" + std::to_string(c), "pw").name.empty()) {
            std::fprintf(stderr, "bench%u cannot log in: %s\n", c, p->refusal.c_str());
            return 1;
        }
        // Sent once per player after login and before any CMSG_RANKING.
        p->send(CmsgExtensions(ExtensionList{{{"ratings", 1}}}).encode());
        players.push_back(std::move(p));
    }
    const Result game =
        load(clients, seconds, [&](unsigned c, double until, std::vector<double>& ms, size_t& bad) {
            TestClient& p = *players[c];
            // Clients stride over the keys: with 8 clients and 57 keys, client 3 asks keys 3, 11,
            // 19, … and wraps modulo 57, so the threads spread over the ranking.
            for (size_t i = c; now() < until; i += clients) {
                const RankingKey& k = keys[i % keys.size()];
                const double start = now();
                p.send(CmsgRanking(RankingRequest{2, k.rating, k.id, 100}).encode());
                SmsgRanking answer;
                // A missing answer or a page of any size other than 100 ends this client's loop as
                // one failure; the times it already recorded are kept.
                if (!p.waitFor(answer) || answer.rows.size() != 100) {
                    ++bad;
                    return;
                }
                // The time covers encoding, the send, and waiting for the decoded answer.
                ms.push_back((now() - start) * 1000.0);
            }
        });
    print("game: CMSG_RANKING over TCP", game, seconds);

    // The web's way: GET /api/ranking?after=RATING:ID&limit=100 on keep-alive connections.
    const Result web =
        load(clients, seconds, [&](unsigned c, double until, std::vector<double>& ms, size_t& bad) {
            // Each web thread owns its io_context and a single connection and uses only blocking
            // calls, so no event loop runs.
            boost::asio::io_context io;
            beast::tcp_stream stream(io);
            boost::system::error_code ec;
            stream.connect({boost::asio::ip::make_address("127.0.0.1"), httpPort}, ec);
            if (ec) {
                ++bad;
                return;
            }
            // Kept outside the loop because a read may pull in bytes past one response, and the
            // next read on the keep-alive connection needs them.
            beast::flat_buffer buffer;
            for (size_t i = c; now() < until; i += clients) {
                const RankingKey& k = keys[i % keys.size()];
                http::request<http::empty_body> req{
                    http::verb::get, "/api/ranking?after=" + formatRankingKey(k) + "&limit=100", 11};
                req.set(http::field::host, "127.0.0.1");
                req.keep_alive(true);
                const double start = now();
                http::write(stream, req, ec);
                http::response<http::string_body> res;
                if (!ec)
                    http::read(stream, buffer, res, ec);
                // An answer counts only with status 200 and a body containing a "next" string
                // field.
                if (ec || res.result() != http::status::ok ||
                    res.body().find("\"next\":\"") == std::string::npos) {
                    ++bad;
                    return;
                }
                ms.push_back((now() - start) * 1000.0);
            }
        });
    print("web: GET /api/ranking over HTTP", web, seconds);
    // Closes the game connections before the server is sent SIGTERM.
    players.clear();
    server.stop(SIGTERM);
    std::system(("rm -rf '" + root + "'").c_str());
    // The exit status is 1 if either kind of client saw any failure.
    return game.failures + web.failures == 0 ? 0 : 1;
}
