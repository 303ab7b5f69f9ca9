// Accounts and match results in one SQLite file: WAL, synchronous=FULL, one
// connection behind a lock, so that the login workers and the event loop may
// share it.
#pragma once

#include "server/accounts.h"

#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

class SqliteAccounts : public AccountStore {
public:
    SqliteAccounts() = default;
    ~SqliteAccounts() override;
    SqliteAccounts(const SqliteAccounts&) = delete;
    SqliteAccounts& operator=(const SqliteAccounts&) = delete;

    // ":memory:" opens a private in-memory database.
    bool open(const std::string& path, std::string& error);
    void close() override;

    Lookup find(const std::string& name, Account& out) override;
    Create create(const std::string& name, const std::string& hash, Account& out) override;
    bool recordResult(const MatchResult& result) override;

private:
    bool exec(const char* sql, std::string& error);
    bool prepare(const char* sql, sqlite3_stmt** stmt, std::string& error);
    bool migrate(std::string& error);
    bool bumpStats(uint32_t id, int won, int lost, int drawn);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* stats_ = nullptr;
    sqlite3_stmt* result_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
};
