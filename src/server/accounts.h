// Accounts and match results in SQLite: WAL, synchronous=FULL, prepared
// statements only, schema versioned with PRAGMA user_version. Every call takes
// the store's lock, so the login workers and the event loop may share it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

struct AccountStats {
    uint32_t played = 0, won = 0, lost = 0, drawn = 0;
};

struct Account {
    uint32_t id = 0;
    std::string name;
    std::string hash; // crypto_pwhash_str string
    AccountStats stats;
};

// How a finished match counts for the host.
enum class MatchOutcome { HostWon, GuestWon, Drawn };

struct MatchResult {
    uint32_t host = 0, guest = 0; // account ids
    uint32_t hostScore = 0, guestScore = 0;
    MatchOutcome outcome = MatchOutcome::Drawn;
    std::string reason; // "time", "capitulation", "disconnect", "shutdown"
};

// What the match code needs from the store; a fake stands in for it in tests.
class ResultStore {
public:
    virtual ~ResultStore() = default;
    // Both accounts and the result row in one transaction; true once durable.
    virtual bool recordResult(const MatchResult& result) = 0;
};

class AccountStore : public ResultStore {
public:
    AccountStore() = default;
    ~AccountStore() override;
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // ":memory:" opens a private in-memory database.
    bool open(const std::string& path, std::string& error);
    void close();

    enum class Lookup { Found, Missing, Failed };
    // By name, without regard to case.
    Lookup find(const std::string& name, Account& out);
    enum class Create { Created, Exists, Failed };
    Create create(const std::string& name, const std::string& hash, Account& out);
    bool recordResult(const MatchResult& result) override;

    static constexpr int schemaVersion = 1;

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
