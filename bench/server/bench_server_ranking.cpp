// The ranking at scale: fills an accounts database with N accounts (1,000,000
// by default) of spread ratings, then times ranking pages through the store as
// the server reads them: the top 100, a page of 100 from the middle (by key),
// the player's own place with 10 around it (a player in the middle and the
// last one), and a page past the end. SQLite always; PostgreSQL (initdb in a
// scratch folder, a loopback port picked here, stopped by its pid) when it is
// installed. Prints the median and the slowest of each.
//
//   bench_server_ranking [--accounts N] [--backends sqlite,postgresql] [--repeat R]
#include "pgserver.h"
#include "rankingfill.h"

#include "server/accounts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    std::string what;
    std::vector<double> ms;
    size_t rows = 0;
    uint32_t firstPlace = 0;
};

void run(AccountStore& store, unsigned n, unsigned repeat, const char* backend) {
    // A key and an account in the middle, and the last account, found once
    // (the walk there is part of the set-up, not of what is measured).
    // A key and an account near the middle (the first below 1500), and the
    // last account, found once: finding them is not what is measured.
    std::vector<RankingRow> page;
    store.ranking(RankingPage::After, 0, RankingKey{1500.0, 0xFFFFFFFFu}, 1, page);
    if (page.empty())
        return;
    const RankingKey middleKey{page.front().rating, page.front().id};
    const uint32_t middleId = page.front().id;
    const uint32_t middlePlace = page.front().place;
    // The row just above a key below every rating: the last one.
    store.ranking(RankingPage::Before, 0, RankingKey{-1e300, 0}, 1, page);
    if (page.empty())
        return;
    const uint32_t lastId = page.front().id;
    std::printf("%s: %u accounts; the first below 1500 is at place %u, the last at %u\n", backend, n,
                middlePlace, page.front().place);
    std::vector<Timing> timings = {{"top 100", {}},
                                   {"100 from the middle, by key", {}},
                                   {"own place with 10 around, middle player", {}},
                                   {"own place with 10 around, last player", {}},
                                   {"past the end (empty)", {}}};
    for (unsigned r = 0; r < repeat; ++r) {
        const std::function<void(std::vector<RankingRow>&)> calls[] = {
            [&](std::vector<RankingRow>& out) { store.ranking(RankingPage::Top, 0, RankingKey(), 100, out); },
            [&](std::vector<RankingRow>& out) { store.ranking(RankingPage::After, 0, middleKey, 100, out); },
            [&](std::vector<RankingRow>& out) {
                store.ranking(RankingPage::Around, middleId, RankingKey(), 0, out);
            },
            [&](std::vector<RankingRow>& out) {
                store.ranking(RankingPage::Around, lastId, RankingKey(), 0, out);
            },
            [&](std::vector<RankingRow>& out) {
                store.ranking(RankingPage::After, 0, RankingKey{-1.0, 0}, 100, out);
            },
        };
        for (size_t i = 0; i < timings.size(); ++i) {
            std::vector<RankingRow> out;
            double t = now();
            calls[i](out);
            timings[i].ms.push_back((now() - t) * 1000.0);
            timings[i].rows = out.size();
            timings[i].firstPlace = out.empty() ? 0 : out.front().place;
        }
    }
    for (Timing& t : timings) {
        std::sort(t.ms.begin(), t.ms.end());
        std::printf("%-12s %-42s rows %3zu from place %7u  median %8.2f ms  slowest %8.2f ms\n", backend,
                    t.what.c_str(), t.rows, t.firstPlace, t.ms[t.ms.size() / 2], t.ms.back());
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned accounts = 1000000, repeat = 20;
    std::string backends = "sqlite,postgresql";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--accounts" && i + 1 < argc) {
            accounts = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--backends" && i + 1 < argc) {
            backends = argv[++i];
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(
                stderr,
                "usage: bench_server_ranking [--accounts N] [--backends sqlite,postgresql] [--repeat R]\n");
            return 2;
        }
    }
    if (accounts < 1000 || accounts > 50000000 || repeat < 1 || repeat > 10000) {
        std::fprintf(stderr, "--accounts wants 1000 to 50000000, --repeat 1 to 10000\n");
        return 2;
    }
    if (backends.find("sqlite") != std::string::npos) {
        std::string path = "/tmp/zelvik-bench-ranking-" + std::to_string(::getpid()) + ".db";
        std::string error;
        {
            auto made = openAccountStore(path, StoreOptions(), error); // the schema
            if (!made) {
                std::fprintf(stderr, "sqlite: %s\n", error.c_str());
                return 1;
            }
        }
        double t = now();
        if (!fillRankingSqlite(path, accounts, error)) {
            std::fprintf(stderr, "sqlite: cannot fill: %s\n", error.c_str());
            return 1;
        }
        std::printf("sqlite: filled in %.1f s\n", now() - t);
        auto store = openAccountStore(path, StoreOptions(), error);
        if (!store) {
            std::fprintf(stderr, "sqlite: %s\n", error.c_str());
            return 1;
        }
        run(*store, accounts, repeat, "sqlite");
        store->close();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((path + suffix).c_str());
    }
    if (backends.find("postgresql") != std::string::npos) {
        if (PgServer::binDir().empty()) {
            std::printf("postgresql: not installed; skipped\n");
            return 0;
        }
        PgServer pg;
        std::string error;
        if (!pg.start(error, true) || !pg.createDatabase("zelvik", error)) {
            std::fprintf(stderr, "postgresql: %s\n", error.c_str());
            return 1;
        }
        StoreOptions options;
        options.passwordFile = pg.passwordFile();
        options.connections = 1;
        {
            auto made = openAccountStore(pg.url("zelvik"), options, error);
            if (!made) {
                std::fprintf(stderr, "postgresql: %s\n", error.c_str());
                return 1;
            }
        }
        double t = now();
        // The same spread of ratings, made by the server itself; vacuumed as
        // autovacuum would have by then, so that counting the rows above a
        // key reads the index alone.
        std::string fill =
            pg.query("zelvik",
                     "INSERT INTO accounts (name, hash, rating, deviation) SELECT 'p' || g, 'x',"
                     " round((750 + 500 * (random() + random() + random()))::numeric, 1), 60 + g % 290"
                     " FROM generate_series(1, $1) g",
                     {std::to_string(accounts)});
        if (fill.rfind("error", 0) == 0 ||
            pg.query("zelvik", "VACUUM ANALYZE accounts").rfind("error", 0) == 0) {
            std::fprintf(stderr, "postgresql: cannot fill: %s\n", fill.c_str());
            return 1;
        }
        std::printf("postgresql: filled in %.1f s\n", now() - t);
        auto store = openAccountStore(pg.url("zelvik"), options, error);
        if (!store) {
            std::fprintf(stderr, "postgresql: %s\n", error.c_str());
            return 1;
        }
        run(*store, accounts, repeat, "postgresql");
        store->close();
    }
    return 0;
}
