// Accounts and match results, behind one interface: an SQLite file on one
// machine, or a PostgreSQL server that several instances share. Both keep the
// same schema (schema.h), use prepared statements only and write each result
// in one transaction. Every call may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // Seconds since 1970; 0 when unknown.
    double started = 0.0, ended = 0.0;
};

// The end of a match in ms since 1970: its own, else now.
int64_t endedMs(const MatchResult& result);

// The column value of an outcome: "host", "guest" or "draw".
const char* outcomeName(MatchOutcome outcome);

// What the match code needs from the store; a fake stands in for it in tests.
class ResultStore {
public:
    virtual ~ResultStore() = default;
    // Both accounts and the match row in one transaction; true once durable.
    virtual bool recordResult(const MatchResult& result) = 0;
};

class AccountStore : public ResultStore {
public:
    enum class Lookup { Found, Missing, Failed };
    // By name, without regard to case.
    virtual Lookup find(const std::string& name, Account& out) = 0;
    enum class Create { Created, Exists, Failed };
    virtual Create create(const std::string& name, const std::string& hash, Account& out) = 0;
    virtual void close() = 0;
};

struct StoreOptions {
    // A file whose first line is the database password (PostgreSQL); empty:
    // libpq's own PGPASSWORD or PGPASSFILE.
    std::string passwordFile;
    // Connections kept open to a database server.
    unsigned connections = 4;
};

// postgresql://USER@HOST:PORT/DB opens a PostgreSQL database, anything else
// an SQLite file (":memory:" a private one). Null with the reason on failure.
// What --db names, fit for a log line: a database URL without any password.
std::string describeDatabase(const std::string& db);

std::unique_ptr<AccountStore> openAccountStore(const std::string& db, const StoreOptions& options, std::string& error);
