#include "server/sqliteaccounts.h"

#include "server/schema.h"
#include "server/serverlog.h"

#include <cmath>
#include <sodium.h>
#include <sqlite3.h>

namespace {

struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

} // namespace

SqliteAccounts::~SqliteAccounts() { close(); }

void SqliteAccounts::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (sqlite3_stmt** s : {&find_, &insert_, &stats_, &result_, &begin_, &commit_, &rollback_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool SqliteAccounts::exec(const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool SqliteAccounts::prepare(const char* sql, sqlite3_stmt** stmt, std::string& error) {
    if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool SqliteAccounts::migrate(std::string& error) {
    sqlite3_stmt* s = nullptr;
    if (!prepare("PRAGMA user_version", &s, error)) return false;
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
    for (size_t i = 0; i < migrationCount; ++i) {
        const Migration& m = migrations[i];
        if (m.version <= version) continue;
        std::string step = std::string("BEGIN IMMEDIATE;") + m.sqlite + "PRAGMA user_version = " +
                           std::to_string(m.version) + ";COMMIT;";
        if (!exec(step.c_str(), error)) {
            std::string ignored;
            exec("ROLLBACK", ignored);
            error = "schema step " + std::to_string(m.version) + ": " + error;
            return false;
        }
        if (version > 0) serverLog("database: schema moved to version %d", m.version);
    }
    return true;
}

bool SqliteAccounts::open(const std::string& path, std::string& error) {
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_stmt* s = nullptr;
    if (!prepare("PRAGMA journal_mode=WAL", &s, error)) return false;
    // An in-memory database (tests, the fuzzer) has no log file to switch.
    const char* want = path == ":memory:" ? "memory" : "wal";
    bool wal = sqlite3_step(s) == SQLITE_ROW &&
               sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), want) == 0;
    sqlite3_finalize(s);
    if (!wal) {
        error = "cannot switch the database to WAL mode";
        return false;
    }
    if (!exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", error) || !migrate(error)) return false;
    return prepare("SELECT id, name, hash, played, won, lost, drawn FROM accounts WHERE name = ?1", &find_, error) &&
           prepare("INSERT INTO accounts (name, hash) VALUES (?1, ?2)", &insert_, error) &&
           prepare("UPDATE accounts SET played = played + 1, won = won + ?2, lost = lost + ?3, drawn = drawn + ?4"
                   " WHERE id = ?1",
                   &stats_, error) &&
           prepare("INSERT INTO matches (uid, host, guest, host_score, guest_score, outcome, end_reason, started_ms,"
                   " ended_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                   &result_, error) &&
           prepare("BEGIN IMMEDIATE", &begin_, error) && prepare("COMMIT", &commit_, error) &&
           prepare("ROLLBACK", &rollback_, error);
}

AccountStore::Lookup SqliteAccounts::find(const std::string& name, Account& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return Lookup::Failed;
    Reset r{find_};
    sqlite3_bind_text(find_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(find_);
    if (rc == SQLITE_DONE) return Lookup::Missing;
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
    return Lookup::Found;
}

AccountStore::Create SqliteAccounts::create(const std::string& name, const std::string& hash, Account& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return Create::Failed;
    Reset r{insert_};
    sqlite3_bind_text(insert_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(insert_);
    if (rc == SQLITE_CONSTRAINT) return Create::Exists;
    if (rc != SQLITE_DONE) {
        serverLog("database: cannot create an account: %s", sqlite3_errmsg(db_));
        return Create::Failed;
    }
    int64_t id = sqlite3_last_insert_rowid(db_);
    if (id <= 0 || id >= 0xFFFFFFFFll) return Create::Failed;
    out = Account();
    out.id = static_cast<uint32_t>(id);
    out.name = name;
    out.hash = hash;
    return Create::Created;
}

bool SqliteAccounts::bumpStats(uint32_t id, int won, int lost, int drawn) {
    Reset r{stats_};
    sqlite3_bind_int64(stats_, 1, id);
    sqlite3_bind_int(stats_, 2, won);
    sqlite3_bind_int(stats_, 3, lost);
    sqlite3_bind_int(stats_, 4, drawn);
    return sqlite3_step(stats_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool SqliteAccounts::recordResult(const MatchResult& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return false;
    auto step = [](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    };
    if (!step(begin_)) {
        serverLog("database: cannot begin the result of %u against %u: %s", m.host, m.guest, sqlite3_errmsg(db_));
        return false;
    }
    int hw = m.outcome == MatchOutcome::HostWon, gw = m.outcome == MatchOutcome::GuestWon, d = m.outcome == MatchOutcome::Drawn;
    bool ok = bumpStats(m.host, hw, gw, d) && bumpStats(m.guest, gw, hw, d);
    if (ok) {
        Reset r{result_};
        uint64_t uid = 0;
        randombytes_buf(&uid, sizeof uid);
        sqlite3_bind_int64(result_, 1, static_cast<int64_t>(uid >> 1));
        sqlite3_bind_int64(result_, 2, m.host);
        sqlite3_bind_int64(result_, 3, m.guest);
        sqlite3_bind_int64(result_, 4, m.hostScore);
        sqlite3_bind_int64(result_, 5, m.guestScore);
        sqlite3_bind_text(result_, 6, outcomeName(m.outcome), -1, SQLITE_STATIC);
        sqlite3_bind_text(result_, 7, m.reason.c_str(), -1, SQLITE_TRANSIENT);
        if (m.started > 0)
            sqlite3_bind_int64(result_, 8, static_cast<int64_t>(std::llround(m.started * 1000.0)));
        else
            sqlite3_bind_null(result_, 8);
        sqlite3_bind_int64(result_, 9, endedMs(m));
        ok = sqlite3_step(result_) == SQLITE_DONE;
    }
    if (ok && step(commit_)) return true;
    serverLog("database: result of %u against %u not written: %s", m.host, m.guest,
              sqlite3_errcode(db_) == SQLITE_OK || sqlite3_errcode(db_) == SQLITE_DONE ? "no such account"
                                                                                      : sqlite3_errmsg(db_));
    step(rollback_);
    return false;
}
