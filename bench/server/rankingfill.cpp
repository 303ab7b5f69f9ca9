/*
 * Fills the accounts table of an existing SQLite file with n generated rows in one transaction,
 * binding, stepping and resetting one prepared insert per row; a fixed-seed generator makes every
 * run write the same rows.
 */
#include "rankingfill.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>

namespace {

// A rating from 750 to 2250, most near 1500: the sum of three uniform draws of
// a fixed generator, so that every run fills the same database.
struct Ratings {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    double next() {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Top 53 bits scaled into [0, 1); three draws sum to [0, 3).
            sum += static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        return std::round((750.0 + 500.0 * sum) * 10.0) / 10.0;
    }
};

} // namespace

bool fillRankingSqlite(const std::string& path, unsigned n, std::string& error) {
    sqlite3* h = nullptr;
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) {
        error = "cannot open " + path;
        sqlite3_close(h);
        return false;
    }
    sqlite3_exec(h, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO accounts (name, hash, rating, deviation) VALUES (?1, 'x', ?2, ?3)", -1,
                       &s, nullptr);
    Ratings r;
    for (unsigned i = 0; i < n; ++i) {
        std::string name = "p" + std::to_string(i);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 2, r.next());
        // Deviation cycles 60..349: i = 289 gives 349, i = 290 gives 60 again.
        sqlite3_bind_double(s, 3, 60.0 + (i % 290));
        if (sqlite3_step(s) != SQLITE_DONE) {
            error = sqlite3_errmsg(h);
            break;
        }
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // Success is judged by error being empty, so the caller must pass it empty; after a failed
    // step COMMIT is not run.
    bool ok = error.empty() && sqlite3_exec(h, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}
