// Accounts and match results in one SQLite file: WAL, synchronous=FULL, one
// connection behind a lock, so that the login workers and the event loop may
// share it.
#pragma once

#include "rating/matchrating.h"
#include "server/accounts.h"

#include <functional>
#include <mutex>

// Forward declarations are enough because the class holds only pointers to these types, so
// includers need not see sqlite3.h.
struct sqlite3;
struct sqlite3_stmt;

// Implements AccountStore on a single SQLite connection; apart from open and the special members,
// each public method overrides AccountStore, and all of them share db_ and the cached statements
// below.
class SqliteAccounts : public AccountStore {
public:
    SqliteAccounts() = default;
    ~SqliteAccounts() override;
    // Copying is deleted because the object owns raw connection and statement handles, and a copy
    // would share them with the original.
    SqliteAccounts(const SqliteAccounts&) = delete;
    SqliteAccounts& operator=(const SqliteAccounts&) = delete;

    // ":memory:" opens a private in-memory database.
    bool open(const std::string& path, std::string& error);
    void close() override;
    bool reachable(std::string& why) override;

    Lookup find(const std::string& name, Account& out) override;
    Create create(const std::string& name, const std::string& hash, Account& out) override;
    using ResultStore::recordResult;
    bool recordResult(const MatchResult& result, RatingChange& change) override;
    bool ranking(RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                 std::vector<RankingRow>& out) override;
    using AccountStore::history;
    bool history(uint32_t account, const HistoryQuery& query, std::vector<HistoryRow>& out) override;
    Lookup match(uint64_t id, MatchRow& out) override;
    bool addSanction(Sanction& sanction) override;
    bool sanctionsAfter(uint64_t after, uint32_t limit, std::vector<Sanction>& out) override;
    bool lastSanction(uint64_t& id) override;
    bool sanctionsOf(uint32_t account, std::vector<Sanction>& out) override;
    bool latestSanctions(uint32_t account, std::vector<Sanction>& out) override;
    bool reports(uint32_t account, std::vector<Report>& out) override;
    bool addReport(Report& report) override;
    bool blocksOf(uint32_t account, std::vector<std::pair<uint32_t, std::string>>& out) override;
    bool setBlock(uint32_t account, uint32_t blocked, bool on, int64_t nowMs) override;
    bool setPasswordHash(uint32_t account, const std::string& hash) override;
    bool deleteAccount(uint32_t account, int64_t nowMs) override;
    bool addDrain(DrainOrder& order, int64_t createdMs) override;
    bool drainsAfter(uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) override;
    bool lastDrain(uint64_t& id) override;
    bool addResumeToken(const StoredToken& token, int64_t pruneBeforeMs) override;
    bool redeemResumeToken(const std::string& hash, const std::string& nameKey, int64_t nowMs,
                           TokenVerdict& verdict, uint32_t& account) override;

private:
    // Whether a result with this uid is stored; its ratings into change.
    bool seen(uint64_t uid, RatingChange& change);
    // Prepares sql, binds the integers, then the texts, in order; hands each row on.
    bool rows(const char* sql, const std::vector<int64_t>& numbers,
              const std::function<void(sqlite3_stmt*)>& row, const std::vector<std::string>& texts = {});
    bool readSanctions(const char* sql, const std::vector<int64_t>& numbers, std::vector<Sanction>& out);
    bool exec(const char* sql, std::string& error);
    bool prepare(const char* sql, sqlite3_stmt** stmt, std::string& error);
    bool migrate(std::string& error);
    bool standing(uint32_t id, rating::Standing& out);
    bool bumpStats(uint32_t id, int won, int lost, int drawn, const rating::Rating& r, int64_t ratedMs);
    bool rankingRows(sqlite3_stmt* s, std::vector<RankingRow>& out);
    bool placeOf(const RankingKey& key, uint32_t& place);

    // Serialises all use of db_ and the statements: a prepared statement keeps its bindings and
    // cursor between steps, so two threads stepping one at once would mix their rows.
    std::mutex mutex_;
    // Null until a connection is opened.
    sqlite3* db_ = nullptr;
    // Prepared statements cached for reuse; each belongs to db_, and SQLite refuses to close a
    // connection while any of them is still unfinalised.
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* stats_ = nullptr;
    sqlite3_stmt* result_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* standing_ = nullptr;
    sqlite3_stmt* top_ = nullptr;
    sqlite3_stmt* after_ = nullptr;
    sqlite3_stmt* before_ = nullptr;
    sqlite3_stmt* ahead_ = nullptr;
    sqlite3_stmt* key_ = nullptr;
    sqlite3_stmt* history_ = nullptr;
    sqlite3_stmt* ratedHistory_ = nullptr;
    sqlite3_stmt* match_ = nullptr;
    sqlite3_stmt* seen_ = nullptr;
    sqlite3_stmt* nameRecord_ = nullptr;
};
