/*
 * Shared helpers behind both stores. openAccountStore picks the PostgreSQL store when the db
 * string is a database URL and the SQLite store otherwise, and returns null with the store's error
 * text when the open fails. The remaining functions give both stores the same end times, outcome
 * column values, match uids and token refusal reasons, so instances on one database agree on them.
 */
#include "server/accounts.h"

#include "server/config.h"
#include "server/pgaccounts.h"
#include "server/sqliteaccounts.h"

#include <chrono>
#include <cmath>

int64_t endedMs(const MatchResult& r) {
    double at =
        r.ended > 0
            ? r.ended
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Seconds times 1000, rounded to the nearest ms: 12.3456 s gives 12346.
    return static_cast<int64_t>(std::llround(at * 1000.0));
}

const char* outcomeName(MatchOutcome outcome) {
    return outcome == MatchOutcome::HostWon ? "host" : outcome == MatchOutcome::GuestWon ? "guest" : "draw";
}

std::string describeDatabase(const std::string& db) {
    return isDatabaseUrl(db) ? PgAccounts::describe(db) : db;
}

std::unique_ptr<AccountStore> openAccountStore(const std::string& db, const StoreOptions& options,
                                               std::string& error) {
    if (isDatabaseUrl(db)) {
        auto pg = std::make_unique<PgAccounts>();
        // Only the PostgreSQL store takes the options (password file, connection count); SQLite
        // opens from the path alone.
        if (!pg->open(db, options, error))
            return nullptr;
        return pg;
    }
    auto lite = std::make_unique<SqliteAccounts>();
    if (!lite->open(db, error))
        return nullptr;
    return lite;
}

uint64_t matchUid(uint32_t host, uint32_t guest, uint64_t startMs) {
    // splitmix64 over the three, kept to 63 bits (the columns are signed) and never 0.
    uint64_t x = (static_cast<uint64_t>(host) << 32 | guest) ^ (startMs * 0x9e3779b97f4a7c15ULL);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // Shifting right by one clears the top bit, so the value fits a signed 64-bit column; a 0
    // becomes 1 because uid 0 means a new match.
    x >>= 1;
    return x ? x : 1;
}

TokenVerdict tokenRefusal(bool used, int64_t expiresMs, const std::string& nameKey, const std::string& wanted,
                          int64_t nowMs) {
    // The checks run in this order, so a token that is both used and expired reports Used, and an
    // expired one bound to another name reports Expired.
    if (used)
        return TokenVerdict::Used;
    if (nowMs >= expiresMs)
        return TokenVerdict::Expired;
    if (nameKey != wanted)
        return TokenVerdict::OtherAccount;
    // Good a moment ago: another instance had it in between.
    return TokenVerdict::Used;
}
