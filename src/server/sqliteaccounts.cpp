/*
 * Keeps accounts, match results and ratings, ranking pages, match history, moderation records,
 * drain orders and resume tokens in one SQLite database. open closes any earlier handle, opens the
 * file in WAL mode, brings the schema up to date through the migration list and prepares the
 * cached statements most queries reuse; close finalizes them. Each entry point takes mutex_ and
 * fails when no database is open, while helpers such as standing, bumpStats, seen, rankingRows,
 * placeOf and rows expect the caller to hold the lock. Cached statements are rewound by Reset on
 * scope exit; moderation, drain and token queries are prepared per call through rows. recordResult
 * and deleteAccount wrap their writes in the cached BEGIN IMMEDIATE/COMMIT/ROLLBACK statements.
 */
#include "server/sqliteaccounts.h"

#include "server/drainsql.h"
#include "server/moderationsql.h"
#include "server/rankingsql.h"
#include "server/schema.h"
#include "server/serverlog.h"
#include "server/tokensql.h"

#include <algorithm>
#include <cmath>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Scope guard for a cached statement: on every exit, early returns included, it rewinds the
// statement and clears its bindings so the next caller starts from a clean state.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

} // namespace

// The destructor goes through close, so statements are finalized before the handle is closed.
SqliteAccounts::~SqliteAccounts() {
    close();
}

// Finalizing a null statement is a no-op in SQLite, so close also works after a partial open or a
// second call. Every statement must be finalized before sqlite3_close, or the close would fail
// with the statements still open.
void SqliteAccounts::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (sqlite3_stmt** s :
         {&find_, &insert_, &stats_, &result_, &begin_, &commit_, &rollback_, &standing_, &top_, &after_,
          &before_, &ahead_, &key_, &history_, &ratedHistory_, &match_, &seen_, &nameRecord_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

// Runs one or more statements with no row callback. The message SQLite allocates is preferred over
// sqlite3_errmsg and then freed.
bool SqliteAccounts::exec(const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// The statement is compiled up to the first terminator only; on failure *stmt is left as SQLite
// set it and error holds the message.
bool SqliteAccounts::prepare(const char* sql, sqlite3_stmt** stmt, std::string& error) {
    if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Reads the schema version stored in user_version. A database stamped above schemaVersion() is
// refused rather than used.
bool SqliteAccounts::migrate(std::string& error) {
    sqlite3_stmt* s = nullptr;
    if (!prepare("PRAGMA user_version", &s, error))
        return false;
    int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    if (version < 0) {
        error = "cannot read the schema version";
        return false;
    }
    if (version > schemaVersion()) {
        error = "the database was written by a newer server (schema " + std::to_string(version) + ")";
        return false;
    }
    // Each migration above the starting version runs in its own transaction together with its
    // user_version stamp, so a failed step leaves the database at the last version that succeeded.
    // Example: a database at 3 with steps 1 to 5 runs steps 4 and 5.
    for (size_t i = 0; i < migrationCount; ++i) {
        const Migration& m = migrations[i];
        if (m.version <= version)
            continue;
        std::string step = std::string("BEGIN IMMEDIATE;") + m.sqlite +
                           "PRAGMA user_version = " + std::to_string(m.version) + ";COMMIT;";
        // A failed script may stop inside its transaction; the rollback ends it, and its own error
        // is ignored so the step's error is kept.
        if (!exec(step.c_str(), error)) {
            std::string ignored;
            exec("ROLLBACK", ignored);
            error = "schema step " + std::to_string(m.version) + ": " + error;
            return false;
        }
        // The test uses the starting version, so a new database (version 0) is built without a log
        // line per step.
        if (version > 0)
            serverLog("database: schema moved to version %d", m.version);
    }
    return true;
}

// close runs before the lock is taken because close locks mutex_ itself, and std::mutex cannot be
// locked twice by one thread.
bool SqliteAccounts::open(const std::string& path, std::string& error) {
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can leave db_ null when SQLite could not allocate the handle; the message
        // covers that case.
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    // Waits up to 5000 ms on a locked database before a statement reports busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_stmt* s = nullptr;
    if (!prepare("PRAGMA journal_mode=WAL", &s, error))
        return false;
    // An in-memory database (tests, the fuzzer) has no log file to switch.
    const char* want = path == ":memory:" ? "memory" : "wal";
    bool wal = sqlite3_step(s) == SQLITE_ROW &&
               sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), want) == 0;
    sqlite3_finalize(s);
    if (!wal) {
        error = "cannot switch the database to WAL mode";
        return false;
    }
    // A failure in any of the prepares below returns false with the statements prepared so far
    // still held; they are released by the next open or by close.
    if (!exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", error) || !migrate(error))
        return false;
    return prepare("SELECT id, name, hash, played, won, lost, drawn, rating, deviation, volatility, rated_ms"
                   " FROM accounts WHERE name = ?1",
                   &find_, error) &&
           prepare("INSERT INTO accounts (name, hash) VALUES (?1, ?2)", &insert_, error) &&
           prepare("SELECT rating, deviation, volatility, rated_ms FROM accounts WHERE id = ?1", &standing_,
                   error) &&
           prepare("UPDATE accounts SET played = played + 1, won = won + ?2, lost = lost + ?3, drawn = drawn "
                   "+ ?4,"
                   " rating = ?5, deviation = ?6, volatility = ?7, rated_ms = coalesce(?8, rated_ms) WHERE "
                   "id = ?1",
                   &stats_, error) &&
           prepare("INSERT INTO matches (uid, host, guest, host_score, guest_score, outcome, end_reason, "
                   "started_ms,"
                   " ended_ms, rated, host_rating_before, host_rating_after, guest_rating_before, "
                   "guest_rating_after,"
                   " record) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                   &result_, error) &&
           prepare("BEGIN IMMEDIATE", &begin_, error) && prepare("COMMIT", &commit_, error) &&
           prepare("ROLLBACK", &rollback_, error) && prepare(rankingsql::top().c_str(), &top_, error) &&
           prepare(rankingsql::after().c_str(), &after_, error) &&
           prepare(rankingsql::before().c_str(), &before_, error) &&
           prepare(rankingsql::ahead, &ahead_, error) && prepare(rankingsql::key, &key_, error) &&
           prepare(rankingsql::history(false).c_str(), &history_, error) &&
           prepare(rankingsql::history(true).c_str(), &ratedHistory_, error) &&
           prepare(rankingsql::match, &match_, error) &&
           prepare(
               "SELECT rated, host_rating_before, host_rating_after, guest_rating_before, guest_rating_after "
               "FROM matches WHERE uid = ?1",
               &seen_, error) &&
           prepare("UPDATE matches SET record = ?2 WHERE uid = ?1 AND record IS NULL", &nameRecord_, error);
}

// Used as a health check: a closed handle, a file missing from its path, or a failing query on
// accounts each count as down, with the cause in why.
bool SqliteAccounts::reachable(std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) {
        why = "the database is closed";
        return false;
    }
    // An open SQLite file answers even after it was deleted; what it writes
    // then is lost, so a file gone from its path counts as down.
    const char* path = sqlite3_db_filename(db_, "main");
    struct stat st {};
    // sqlite3_db_filename gives an empty name for an in-memory database, so the file check is
    // skipped there.
    if (path && *path && ::stat(path, &st) != 0) {
        why = std::string("the database file ") + path + " is gone";
        return false;
    }
    if (sqlite3_exec(db_, "SELECT 1 FROM accounts LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// No row is Missing and any other step failure is Failed, so a caller can tell an unknown name
// from a database fault.
AccountStore::Lookup SqliteAccounts::find(const std::string& name, Account& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return Lookup::Failed;
    Reset r{find_};
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on name staying
    // alive.
    sqlite3_bind_text(find_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(find_);
    if (rc == SQLITE_DONE)
        return Lookup::Missing;
    if (rc != SQLITE_ROW) {
        serverLog("database: account lookup failed: %s", sqlite3_errmsg(db_));
        return Lookup::Failed;
    }
    out.id = static_cast<uint32_t>(sqlite3_column_int64(find_, 0));
    out.name = reinterpret_cast<const char*>(sqlite3_column_text(find_, 1));
    out.hash = reinterpret_cast<const char*>(sqlite3_column_text(find_, 2));
    out.stats.played = static_cast<uint32_t>(sqlite3_column_int64(find_, 3));
    out.stats.won = static_cast<uint32_t>(sqlite3_column_int64(find_, 4));
    out.stats.lost = static_cast<uint32_t>(sqlite3_column_int64(find_, 5));
    out.stats.drawn = static_cast<uint32_t>(sqlite3_column_int64(find_, 6));
    out.rating = rating::Rating{sqlite3_column_double(find_, 7), sqlite3_column_double(find_, 8),
                                sqlite3_column_double(find_, 9)};
    out.ratedMs = sqlite3_column_int64(find_, 10);
    return Lookup::Found;
}

// Any constraint failure on the insert is reported as Exists. A new account starts with a
// default-constructed Account except for id, name and hash.
AccountStore::Create SqliteAccounts::create(const std::string& name, const std::string& hash, Account& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return Create::Failed;
    Reset r{insert_};
    sqlite3_bind_text(insert_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(insert_);
    if (rc == SQLITE_CONSTRAINT)
        return Create::Exists;
    if (rc != SQLITE_DONE) {
        serverLog("database: cannot create an account: %s", sqlite3_errmsg(db_));
        return Create::Failed;
    }
    int64_t id = sqlite3_last_insert_rowid(db_);
    // Row ids must fit a uint32_t and stay below 0xFFFFFFFF; a larger id is treated as a failure
    // even though the row was inserted.
    if (id <= 0 || id >= 0xFFFFFFFFll)
        return Create::Failed;
    out = Account();
    out.id = static_cast<uint32_t>(id);
    out.name = name;
    out.hash = hash;
    return Create::Created;
}

// Caller holds mutex_. Returns false when the account has no row, which makes recordResult fail
// and roll back.
bool SqliteAccounts::standing(uint32_t id, rating::Standing& out) {
    Reset r{standing_};
    sqlite3_bind_int64(standing_, 1, id);
    if (sqlite3_step(standing_) != SQLITE_ROW)
        return false;
    out.rating = rating::Rating{sqlite3_column_double(standing_, 0), sqlite3_column_double(standing_, 1),
                                sqlite3_column_double(standing_, 2)};
    out.ratedMs = sqlite3_column_int64(standing_, 3);
    return true;
}

// Caller holds mutex_ and an open transaction. won, lost and drawn are each 0 or 1 and added to
// the totals. A ratedMs of 0 binds NULL, so coalesce keeps the stored rated_ms for an unrated
// match.
bool SqliteAccounts::bumpStats(uint32_t id, int won, int lost, int drawn, const rating::Rating& rating,
                               int64_t ratedMs) {
    Reset r{stats_};
    sqlite3_bind_int64(stats_, 1, id);
    sqlite3_bind_int(stats_, 2, won);
    sqlite3_bind_int(stats_, 3, lost);
    sqlite3_bind_int(stats_, 4, drawn);
    sqlite3_bind_double(stats_, 5, rating.rating);
    sqlite3_bind_double(stats_, 6, rating.deviation);
    sqlite3_bind_double(stats_, 7, rating.volatility);
    if (ratedMs > 0)
        sqlite3_bind_int64(stats_, 8, ratedMs);
    else
        sqlite3_bind_null(stats_, 8);
    // Requiring exactly one changed row turns a missing account into a failure instead of a silent
    // no-op.
    return sqlite3_step(stats_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Caller holds mutex_. Returns whether the uid is already in matches; the rating fields of change
// are filled only when that row was rated.
bool SqliteAccounts::seen(uint64_t uid, RatingChange& change) {
    sqlite3_stmt* s = seen_;
    Reset r{s};
    // Stored as the store writes it: the uid's low 63 bits.
    sqlite3_bind_int64(s, 1, static_cast<int64_t>((uid << 1) >> 1));
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found && sqlite3_column_int(s, 0) != 0) {
        change.rated = true;
        change.hostBefore.rating = sqlite3_column_double(s, 1);
        change.hostAfter.rating = sqlite3_column_double(s, 2);
        change.guestBefore.rating = sqlite3_column_double(s, 3);
        change.guestAfter.rating = sqlite3_column_double(s, 4);
    }
    return found;
}

// Rates and records one match result inside a single transaction: both players' standings are
// read, rated if the match counts, their totals bumped, and the match row inserted. A failure in
// any step rolls everything back and change stays empty.
bool SqliteAccounts::recordResult(const MatchResult& m, RatingChange& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change = RatingChange();
    if (!db_)
        return false;
    // Each step is rewound right away so the cached transaction statements can be reused on the
    // next call.
    auto step = [](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    };
    if (!step(begin_)) {
        serverLog("database: cannot begin the result of %u against %u: %s", m.host, m.guest,
                  sqlite3_errmsg(db_));
        return false;
    }
    // A uid already in matches is not counted twice: the stored rating change is returned and only
    // a missing record name is filled in.
    if (m.uid != 0 && seen(m.uid, change)) {
        // Written before (a restart ends a match whose result was in but not
        // its record's end): what it wrote stands. Written by another
        // instance when this one stopped, it names no record: this one has it.
        if (!m.record.empty()) {
            // The update only sets record where it is still NULL, so a record name already stored
            // is never overwritten.
            sqlite3_bind_int64(nameRecord_, 1, static_cast<int64_t>((m.uid << 1) >> 1));
            sqlite3_bind_text(nameRecord_, 2, m.record.c_str(), -1, SQLITE_TRANSIENT);
            const bool named = step(nameRecord_);
            sqlite3_clear_bindings(nameRecord_);
            if (!named) {
                step(rollback_);
                return false;
            }
        }
        step(commit_);
        return true;
    }
    // Exactly one of hw, gw and d is 1 for a win or draw. The guest's bumpStats swaps won and
    // lost: a host win adds a win to the host and a loss to the guest.
    int hw = m.outcome == MatchOutcome::HostWon, gw = m.outcome == MatchOutcome::GuestWon,
        d = m.outcome == MatchOutcome::Drawn;
    const int64_t ended = endedMs(m);
    rating::Standing host, guest;
    bool ok = standing(m.host, host) && standing(m.guest, guest);
    RatingChange c;
    c.hostBefore = c.hostAfter = host.rating;
    c.guestBefore = c.guestAfter = guest.rating;
    // rateMatch takes the host's score: 1.0 for a host win, 0.0 for a guest win, 0.5 otherwise. An
    // unrated match keeps both ratings as they were, but the totals are still bumped.
    if (ok && m.rated) {
        const rating::PairResult after = rating::rateMatch(host, guest, hw ? 1.0 : gw ? 0.0 : 0.5, ended);
        c.rated = true;
        c.hostAfter = after.host;
        c.guestAfter = after.guest;
    }
    const int64_t ratedMs = c.rated ? ended : 0;
    ok = ok && bumpStats(m.host, hw, gw, d, c.hostAfter, ratedMs) &&
         bumpStats(m.guest, gw, hw, d, c.guestAfter, ratedMs);
    if (ok) {
        Reset r{result_};
        // The uid keeps only its low 63 bits so it fits a non-negative int64; a uid that is 0
        // there gets random bits instead. Example: 0x8000000000000005 is stored as 5.
        uint64_t uid = m.uid << 1;
        if (uid == 0)
            randombytes_buf(&uid, sizeof uid);
        sqlite3_bind_int64(result_, 1, static_cast<int64_t>(uid >> 1));
        sqlite3_bind_int64(result_, 2, m.host);
        sqlite3_bind_int64(result_, 3, m.guest);
        sqlite3_bind_int64(result_, 4, m.hostScore);
        sqlite3_bind_int64(result_, 5, m.guestScore);
        sqlite3_bind_text(result_, 6, outcomeName(m.outcome), -1, SQLITE_STATIC);
        sqlite3_bind_text(result_, 7, m.reason.c_str(), -1, SQLITE_TRANSIENT);
        // started is in seconds and stored rounded to milliseconds: 12.3456 becomes 12346. A value
        // of 0 or less stores NULL.
        if (m.started > 0)
            sqlite3_bind_int64(result_, 8, static_cast<int64_t>(std::llround(m.started * 1000.0)));
        else
            sqlite3_bind_null(result_, 8);
        sqlite3_bind_int64(result_, 9, ended);
        sqlite3_bind_int(result_, 10, c.rated ? 1 : 0);
        // For an unrated match the before and after columns stay unbound and are stored as NULL;
        // so is the record column when no record is named.
        if (c.rated) {
            sqlite3_bind_double(result_, 11, c.hostBefore.rating);
            sqlite3_bind_double(result_, 12, c.hostAfter.rating);
            sqlite3_bind_double(result_, 13, c.guestBefore.rating);
            sqlite3_bind_double(result_, 14, c.guestAfter.rating);
        }
        if (!m.record.empty())
            sqlite3_bind_text(result_, 15, m.record.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(result_) == SQLITE_DONE;
    }
    if (ok && step(commit_)) {
        change = c;
        return true;
    }
    // An error code of OK or DONE means no SQLite call failed, which here means bumpStats changed
    // no row, so the log names a missing account.
    serverLog("database: result of %u against %u not written: %s", m.host, m.guest,
              sqlite3_errcode(db_) == SQLITE_OK || sqlite3_errcode(db_) == SQLITE_DONE ? "no such account"
                                                                                       : sqlite3_errmsg(db_));
    step(rollback_);
    return false;
}

// Caller holds mutex_ and has bound the statement. Rows are appended to out, not replacing its
// contents, and a NULL name becomes an empty string.
bool SqliteAccounts::rankingRows(sqlite3_stmt* s, std::vector<RankingRow>& out) {
    Reset r{s};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        RankingRow row;
        row.id = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
        const unsigned char* name = sqlite3_column_text(s, 1);
        row.name = name ? reinterpret_cast<const char*>(name) : "";
        row.rating = sqlite3_column_double(s, 2);
        row.deviation = sqlite3_column_double(s, 3);
        row.played = static_cast<uint32_t>(sqlite3_column_int64(s, 4));
        out.push_back(row);
    }
    if (rc == SQLITE_DONE)
        return true;
    serverLog("database: ranking query failed: %s", sqlite3_errmsg(db_));
    return false;
}

// The statement counts the accounts ranked ahead of key, bounded by the buckets from aheadBounds;
// the place is that count plus one, so 41 ahead gives place 42.
bool SqliteAccounts::placeOf(const RankingKey& key, uint32_t& place) {
    Reset r{ahead_};
    const rankingsql::AheadBounds b = rankingsql::aheadBounds(key.rating);
    sqlite3_bind_double(ahead_, 1, key.rating);
    sqlite3_bind_int64(ahead_, 2, key.id);
    sqlite3_bind_int(ahead_, 3, b.bucket);
    sqlite3_bind_int(ahead_, 4, b.block);
    sqlite3_bind_int(ahead_, 5, b.nextBlock);
    sqlite3_bind_double(ahead_, 6, b.end);
    if (sqlite3_step(ahead_) != SQLITE_ROW)
        return false;
    place = static_cast<uint32_t>(sqlite3_column_int64(ahead_, 0)) + 1;
    return true;
}

// Rows are ordered by (rating, id). Top starts at the first row, After and Before page from key,
// and Around centres on the account's own row. A count of 0 gives an empty page, except for
// Around, which uses rankingAround instead.
bool SqliteAccounts::ranking(RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                             std::vector<RankingRow>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    if (!db_)
        return false;
    count = std::min(count, maxRankingRows);
    if (count == 0 && page != RankingPage::Around)
        return true;
    auto walk = [&](sqlite3_stmt* s, const RankingKey& from, uint32_t n, std::vector<RankingRow>& rows) {
        sqlite3_bind_double(s, 1, from.rating);
        sqlite3_bind_int64(s, 2, from.id);
        sqlite3_bind_int64(s, 3, n);
        return rankingRows(s, rows);
    };
    RankingKey from = key;
    switch (page) {
    case RankingPage::Top:
        sqlite3_bind_int64(top_, 1, count);
        if (!rankingRows(top_, out))
            return false;
        break;
    case RankingPage::After:
        if (!walk(after_, from, count, out))
            return false;
        break;
    // The before statement yields the rows nearest the key first, so they are reversed into
    // ranking order.
    case RankingPage::Before:
        if (!walk(before_, from, count, out))
            return false;
        std::reverse(out.begin(), out.end());
        break;
    // Reads the account's own (rating, id) key, takes rankingAround rows before it, then
    // rankingAround + 1 rows starting at the account itself, so its row follows the rows above it.
    case RankingPage::Around: {
        {
            Reset r{key_};
            sqlite3_bind_int64(key_, 1, account);
            if (sqlite3_step(key_) != SQLITE_ROW)
                return false;
            from.rating = sqlite3_column_double(key_, 0);
            from.id = static_cast<uint32_t>(sqlite3_column_int64(key_, 1));
        }
        std::vector<RankingRow> below;
        // Its own row is the first at or after its key.
        RankingKey self = from;
        if (!walk(before_, from, rankingAround, out))
            return false;
        std::reverse(out.begin(), out.end());
        ++self.id; // (rating, id) < (rating, id + 1) starts at the row itself
        if (!walk(after_, self, rankingAround + 1, below))
            return false;
        out.insert(out.end(), below.begin(), below.end());
        break;
    }
    }
    if (out.empty())
        return true;
    // Only the first row's place is queried; the rest count up from it, since the rows are
    // consecutive in ranking order.
    uint32_t place = 0;
    if (!placeOf(RankingKey{out.front().rating, out.front().id}, place))
        return false;
    for (RankingRow& row : out)
        row.place = place++;
    return true;
}

// Rated-only queries use their own statement and row cap. A before of 0, or one beyond the int64
// range, means no upper bound.
bool SqliteAccounts::history(uint32_t account, const HistoryQuery& query, std::vector<HistoryRow>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    if (!db_)
        return false;
    sqlite3_stmt* s = query.ratedOnly ? ratedHistory_ : history_;
    const uint32_t count = std::min(query.count, query.ratedOnly ? maxRatingPoints : maxHistoryRows);
    const int64_t before =
        query.before == 0 || query.before > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(query.before);
    Reset r{s};
    sqlite3_bind_int64(s, 1, account);
    sqlite3_bind_int64(s, 2, count);
    sqlite3_bind_int64(s, 3, before);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        HistoryRow row;
        auto text = [&](int col) {
            const unsigned char* t = sqlite3_column_text(s, col);
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        row.match = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
        row.opponent = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
        row.opponentName = text(2);
        row.ownScore = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
        row.opponentScore = static_cast<uint32_t>(sqlite3_column_int64(s, 4));
        const std::string outcome = text(5), side = text(6);
        // 0 is a draw, 1 means the outcome text names the player's own side, and -1 a loss.
        row.result = outcome == "draw" ? 0 : outcome == side ? 1 : -1;
        row.rated = sqlite3_column_int(s, 7) != 0;
        if (row.rated) {
            row.ratingBefore = sqlite3_column_double(s, 8);
            row.ratingAfter = sqlite3_column_double(s, 9);
        }
        row.endedMs = sqlite3_column_int64(s, 10);
        row.record = text(11);
        out.push_back(row);
    }
    if (rc == SQLITE_DONE)
        return true;
    serverLog("database: history query failed: %s", sqlite3_errmsg(db_));
    return false;
}

// An id beyond the int64 range cannot be stored, so it is Missing without a query. Rating columns
// are read only for a rated match.
AccountStore::Lookup SqliteAccounts::match(uint64_t id, MatchRow& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return Lookup::Failed;
    if (id > uint64_t(INT64_MAX))
        return Lookup::Missing;
    sqlite3_stmt* s = match_;
    Reset r{s};
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(id));
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return Lookup::Missing;
    if (rc != SQLITE_ROW) {
        serverLog("database: match query failed: %s", sqlite3_errmsg(db_));
        return Lookup::Failed;
    }
    auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(s, col);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    out = MatchRow();
    out.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    out.host = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
    out.hostName = text(2);
    out.guest = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
    out.guestName = text(4);
    out.hostScore = static_cast<uint32_t>(sqlite3_column_int64(s, 5));
    out.guestScore = static_cast<uint32_t>(sqlite3_column_int64(s, 6));
    out.outcome = text(7);
    out.endReason = text(8);
    out.rated = sqlite3_column_int(s, 9) != 0;
    if (out.rated) {
        out.hostBefore = sqlite3_column_double(s, 10);
        out.hostAfter = sqlite3_column_double(s, 11);
        out.guestBefore = sqlite3_column_double(s, 12);
        out.guestAfter = sqlite3_column_double(s, 13);
    }
    out.startedMs = sqlite3_column_int64(s, 14);
    out.endedMs = sqlite3_column_int64(s, 15);
    out.record = text(16);
    return Lookup::Found;
}

// Caller holds mutex_. Prepares sql for this call only, binds numbers to ?1..?N and texts after
// them, and calls row for each result row. Example: numbers {a, b, c} and texts {r, t} bind ?1 to
// ?5. The statement is finalized whether or not the steps succeed.
bool SqliteAccounts::rows(const char* sql, const std::vector<int64_t>& numbers,
                          const std::function<void(sqlite3_stmt*)>& row,
                          const std::vector<std::string>& texts) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
        serverLog("database: moderation query failed: %s", sqlite3_errmsg(db_));
        return false;
    }
    for (size_t i = 0; i < numbers.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(i + 1), numbers[i]);
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(s, static_cast<int>(numbers.size() + i + 1), texts[i].data(),
                          static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        row(s);
    sqlite3_finalize(s);
    if (rc == SQLITE_DONE)
        return true;
    serverLog("database: moderation query failed: %s", sqlite3_errmsg(db_));
    return false;
}

namespace {
// A NULL column reads as an empty string rather than a null pointer.
std::string textAt(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}
} // namespace

// A row whose kind sanctionFromName does not recognize is skipped, while the call still succeeds.
bool SqliteAccounts::readSanctions(const char* sql, const std::vector<int64_t>& numbers,
                                   std::vector<Sanction>& out) {
    out.clear();
    return rows(sql, numbers, [&](sqlite3_stmt* s) {
        Sanction x;
        x.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
        x.account = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
        x.name = textAt(s, 2);
        if (!sanctionFromName(textAt(s, 3), x.kind))
            return;
        x.untilMs = sqlite3_column_int64(s, 4);
        x.reason = textAt(s, 5);
        x.author = textAt(s, 6);
        x.createdMs = sqlite3_column_int64(s, 7);
        out.push_back(x);
    });
}

// An untilMs of 0 or less stores NULL. The insert must return one row with the new id and then
// finish; both steps have to succeed, so a missing id row also fails.
bool SqliteAccounts::addSanction(Sanction& x) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return false;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, moderationsql::add, -1, &s, nullptr) != SQLITE_OK) {
        serverLog("database: cannot store a sanction: %s", sqlite3_errmsg(db_));
        return false;
    }
    sqlite3_bind_int64(s, 1, x.account);
    sqlite3_bind_text(s, 2, sanctionName(x.kind), -1, SQLITE_STATIC);
    if (x.untilMs > 0)
        sqlite3_bind_int64(s, 3, x.untilMs);
    else
        sqlite3_bind_null(s, 3);
    sqlite3_bind_text(s, 4, x.reason.data(), static_cast<int>(x.reason.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, x.author.data(), static_cast<int>(x.author.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, x.createdMs);
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok)
        x.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    ok = sqlite3_step(s) == SQLITE_DONE && ok;
    if (!ok)
        serverLog("database: cannot store a sanction: %s", sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    return ok;
}

bool SqliteAccounts::sanctionsAfter(uint64_t after, uint32_t limit, std::vector<Sanction>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && readSanctions(moderationsql::after, {static_cast<int64_t>(after), limit}, out);
}

// id is left unchanged when the query returns no row.
bool SqliteAccounts::lastSanction(uint64_t& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && rows(moderationsql::last, {},
                       [&](sqlite3_stmt* s) { id = static_cast<uint64_t>(sqlite3_column_int64(s, 0)); });
}

bool SqliteAccounts::sanctionsOf(uint32_t account, std::vector<Sanction>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && readSanctions(moderationsql::of, {account, maxModerationRows}, out);
}

bool SqliteAccounts::latestSanctions(uint32_t account, std::vector<Sanction>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && readSanctions(moderationsql::latest, {account}, out);
}

bool SqliteAccounts::reports(uint32_t account, std::vector<Report>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    return db_ && rows(moderationsql::reports, {account, maxModerationRows}, [&](sqlite3_stmt* s) {
               Report r;
               r.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
               r.reporter = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
               r.reporterName = textAt(s, 2);
               r.account = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
               r.accountName = textAt(s, 4);
               r.reason = textAt(s, 5);
               r.chat = textAt(s, 6);
               r.createdMs = sqlite3_column_int64(s, 7);
               out.push_back(r);
           });
}

bool SqliteAccounts::addReport(Report& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers bind reporter, account and createdMs to ?1–?3; reason and chat follow as ?4 and ?5.
    // r.id is set from the row the insert returns.
    return db_ && rows(moderationsql::addReport, {r.reporter, r.account, r.createdMs},
                       [&](sqlite3_stmt* s) { r.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0)); },
                       {r.reason, r.chat});
}

bool SqliteAccounts::blocksOf(uint32_t account, std::vector<std::pair<uint32_t, std::string>>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    return db_ && rows(moderationsql::blocks, {account}, [&](sqlite3_stmt* s) {
               out.emplace_back(static_cast<uint32_t>(sqlite3_column_int64(s, 0)), textAt(s, 1));
           });
}

// Blocking binds the time in milliseconds as well; unblocking needs only the two account ids.
bool SqliteAccounts::setBlock(uint32_t account, uint32_t blocked, bool on, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return false;
    if (on)
        return rows(moderationsql::block, {account, blocked, nowMs}, [](sqlite3_stmt*) {});
    return rows(moderationsql::unblock, {account, blocked}, [](sqlite3_stmt*) {});
}

// Requiring one changed row makes an unknown account a failure.
bool SqliteAccounts::setPasswordHash(uint32_t account, const std::string& hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && rows(moderationsql::password, {account}, [](sqlite3_stmt*) {}, {hash}) &&
           sqlite3_changes(db_) == 1;
}

// Marks the account deleted and removes its blocks in one transaction, rolling both back if either
// fails. The name passed to the deletion is "~" and the id, so account 17 gets "~17".
bool SqliteAccounts::deleteAccount(uint32_t account, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return false;
    auto step = [](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    };
    if (!step(begin_))
        return false;
    const std::string freed = "~" + std::to_string(account);
    bool ok = rows(moderationsql::deleteAccount, {account, nowMs}, [](sqlite3_stmt*) {}, {freed}) &&
              sqlite3_changes(db_) == 1;
    ok = ok && rows(moderationsql::deleteBlocks, {account}, [](sqlite3_stmt*) {});
    if (ok && step(commit_))
        return true;
    step(rollback_);
    return false;
}

// Succeeds only if the insert also returned a row carrying the new order id.
bool SqliteAccounts::addDrain(DrainOrder& order, int64_t createdMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool stored = false;
    const bool ok = db_ && rows(drainsql::add, {createdMs},
                                [&](sqlite3_stmt* s) {
                                    order.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
                                    stored = true;
                                },
                                {order.instance, order.author});
    return ok && stored;
}

// out is cleared first; up to limit orders after the given id are read, in the order the query
// returns them.
bool SqliteAccounts::drainsAfter(uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    return db_ && rows(drainsql::after, {static_cast<int64_t>(after), limit}, [&](sqlite3_stmt* s) {
               DrainOrder d;
               d.id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
               d.instance = textAt(s, 1);
               d.author = textAt(s, 2);
               out.push_back(d);
           });
}

bool SqliteAccounts::lastDrain(uint64_t& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && rows(drainsql::last, {},
                       [&](sqlite3_stmt* s) { id = static_cast<uint64_t>(sqlite3_column_int64(s, 0)); });
}

// Expired tokens are pruned before the new one is stored; the two statements are separate writes,
// not one transaction.
bool SqliteAccounts::addResumeToken(const StoredToken& t, int64_t pruneBeforeMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ && rows(tokensql::prune, {pruneBeforeMs}, [](sqlite3_stmt*) {}) &&
           rows(tokensql::add, {t.account, t.expiresMs}, [](sqlite3_stmt*) {}, {t.hash, t.nameKey});
}

// A row from the redeem statement means the token was accepted, giving Ok and the account.
// Otherwise a second query reads the token's state and tokenRefusal picks the verdict; with no
// state row the verdict stays Unknown. false is returned only on a database failure.
bool SqliteAccounts::redeemResumeToken(const std::string& hash, const std::string& nameKey, int64_t nowMs,
                                       TokenVerdict& verdict, uint32_t& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    verdict = TokenVerdict::Unknown;
    account = 0;
    if (!db_ || !rows(tokensql::redeem, {nowMs},
                      [&](sqlite3_stmt* s) {
                          verdict = TokenVerdict::Ok;
                          account = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
                      },
                      {hash, nameKey}))
        return false;
    if (verdict == TokenVerdict::Ok)
        return true;
    return rows(tokensql::state, {},
                [&](sqlite3_stmt* s) {
                    verdict = tokenRefusal(sqlite3_column_int64(s, 0) != 0, sqlite3_column_int64(s, 1),
                                           textAt(s, 2), nameKey, nowMs);
                },
                {hash});
}
