// Accounts and match results, behind one interface: an SQLite file on one
// machine, or a PostgreSQL server that several instances share. Both keep the
// same schema (schema.h), use prepared statements only and write each result
// in one transaction. Every call may come from any thread.
#pragma once

#include "rating/glicko2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AccountStats {
    uint32_t played = 0, won = 0, lost = 0, drawn = 0;
};

struct Account {
    uint32_t id = 0;
    std::string name;
    std::string hash; // crypto_pwhash_str string
    AccountStats stats;
    rating::Rating rating;
    int64_t ratedMs = 0; // the end of its last rated match; 0: never rated
    // A mute that holds at login (the login check fills it); 0: none.
    int64_t mutedUntilMs = 0;
    std::string muteReason;
    // Whom it blocks, by id and by name (the login check fills them).
    std::vector<uint32_t> blocked{};
    std::vector<std::string> blockedNames{};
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
    // Whether it moves the players' ratings (see Lobby::finish for which do).
    bool rated = false;
    // The file name of its record in the server's records folder; empty: none.
    std::string record;
    // Names the match in the store, so that a second write of it (a retry,
    // or another instance ending it) is the first one's; 0: a new one.
    uint64_t uid = 0;
};

// A match's uid from what both its instances know: the players and the start.
uint64_t matchUid(uint32_t host, uint32_t guest, uint64_t startMs);

// Both players' ratings around a match the store wrote; rated is false (and
// the rest is left alone) for a match that moved no rating.
struct RatingChange {
    bool rated = false;
    rating::Rating hostBefore, hostAfter, guestBefore, guestAfter;
};

// The end of a match in ms since 1970: its own, else now.
int64_t endedMs(const MatchResult& result);

// The column value of an outcome: "host", "guest" or "draw".
const char* outcomeName(MatchOutcome outcome);

// What the match code needs from the store; a fake stands in for it in tests.
class ResultStore {
public:
    virtual ~ResultStore() = default;
    // Both accounts (counts and, for a rated match, ratings) and the match
    // row in one transaction; true once durable. A retried write of the same
    // result counts and rates it once.
    virtual bool recordResult(const MatchResult& result, RatingChange& change) = 0;
    bool recordResult(const MatchResult& result) {
        RatingChange ignored;
        return recordResult(result, ignored);
    }
};

// The ranking: every account by rating, highest first, then the newer account
// first on equal ratings. Pages are found by key, never by offset.
struct RankingKey {
    double rating = 0.0;
    uint32_t id = 0;
};
struct RankingRow {
    uint32_t place = 0; // 1 for the first
    uint32_t id = 0;
    std::string name;
    double rating = 0.0, deviation = 0.0;
    uint32_t played = 0;
};
enum class RankingPage {
    Top,    // the first rows
    Around, // the account's own row with the rows around it
    After,  // the rows after the key
    Before, // the rows before the key
};
constexpr uint32_t maxRankingRows = 100;
// Rows on each side of the player's own row in an Around page.
constexpr uint32_t rankingAround = 10;

// One match of a player's history, from that player's side.
struct HistoryRow {
    uint64_t match = 0;
    uint32_t opponent = 0;
    std::string opponentName;
    uint32_t ownScore = 0, opponentScore = 0;
    int result = 0; // 1 won, 0 drawn, -1 lost
    bool rated = false;
    double ratingBefore = 0.0, ratingAfter = 0.0; // the player's own; both 0 unless rated
    int64_t endedMs = 0;
    std::string record; // the record's file name; empty: none
};
constexpr uint32_t maxHistoryRows = 50;
// The rated matches a rating chart shows.
constexpr uint32_t maxRatingPoints = 100;

// Which of a player's matches: newest first, before a match id (0: from the
// newest), only the rated ones or all.
struct HistoryQuery {
    uint32_t count = maxHistoryRows;
    uint64_t before = 0;
    bool ratedOnly = false;
};

// One match as the store keeps it, with both players' names.
struct MatchRow {
    uint64_t id = 0;
    uint32_t host = 0, guest = 0;
    std::string hostName, guestName;
    uint32_t hostScore = 0, guestScore = 0;
    std::string outcome;   // "host", "guest" or "draw"
    std::string endReason; // "time", "capitulation", ...
    bool rated = false;
    double hostBefore = 0.0, hostAfter = 0.0, guestBefore = 0.0, guestAfter = 0.0; // 0 unless rated
    int64_t startedMs = 0;                                                         // 0: unknown
    int64_t endedMs = 0;
    std::string record; // the record's file name; empty: none
};

// Moderation: what an operator did to an account (zelvikfootball-server
// admin), kept for good with its author and time.
enum class SanctionKind { Mute, Ban, Unban, Kick };
const char* sanctionName(SanctionKind kind); // "mute", "ban", "unban", "kick"
bool sanctionFromName(const std::string& name, SanctionKind& out);

struct Sanction {
    uint64_t id = 0; // in the order they were stored; the servers follow it
    uint32_t account = 0;
    std::string name; // the account's, on reads
    SanctionKind kind = SanctionKind::Kick;
    int64_t untilMs = 0; // a mute's or ban's end (ms since 1970); 0: a ban for good
    std::string reason, author;
    int64_t createdMs = 0;
};

// What holds on an account at a moment.
struct Restrictions {
    bool banned = false;
    int64_t banUntilMs = 0; // 0: for good
    std::string banReason;
    int64_t muteUntilMs = 0; // 0 or past: not muted
    std::string muteReason;
};
// From an account's last ban or unban and its last mute (either may be missing).
Restrictions restrictionsAt(const std::vector<Sanction>& latest, int64_t nowMs);

// A player's report of another, with the chat between them it quotes.
struct Report {
    uint64_t id = 0;
    uint32_t reporter = 0, account = 0;
    std::string reporterName, accountName;
    std::string reason, chat;
    int64_t createdMs = 0;
};
constexpr uint32_t maxModerationRows = 100;

// A resume token as the store keeps it: its hash, never the token.
struct StoredToken {
    std::string hash; // hex
    uint32_t account = 0;
    std::string nameKey;
    int64_t expiresMs = 0;
};
enum class TokenVerdict { Ok, Unknown, Used, Expired, OtherAccount };
// Why a stored token found by its hash was not good: used, else expired,
// else bound to another name.
TokenVerdict tokenRefusal(bool used, int64_t expiresMs, const std::string& nameKey, const std::string& wanted,
                          int64_t nowMs);

// An operator's order to drain running servers (zelvikfootball-server admin drain).
struct DrainOrder {
    uint64_t id = 0;      // in the order they were stored; the servers follow it
    std::string instance; // the instance's name; empty: every instance on the database
    std::string author;
};

class AccountStore : public ResultStore {
public:
    enum class Lookup { Found, Missing, Failed };
    // By name, without regard to case.
    virtual Lookup find(const std::string& name, Account& out) = 0;
    enum class Create { Created, Exists, Failed };
    virtual Create create(const std::string& name, const std::string& hash, Account& out) = 0;
    // A page of the ranking (at most maxRankingRows; Around: rankingAround on
    // each side of `account`). An empty page past either end; false on a
    // database failure or, for Around, an unknown account.
    virtual bool ranking(RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                         std::vector<RankingRow>& out) = 0;
    // The account's matches, newest first (at most maxHistoryRows, or
    // maxRatingPoints of the rated ones).
    virtual bool history(uint32_t account, const HistoryQuery& query, std::vector<HistoryRow>& out) = 0;
    bool history(uint32_t account, uint32_t count, std::vector<HistoryRow>& out) {
        HistoryQuery q;
        q.count = count;
        return history(account, q, out);
    }
    // One match by its id.
    virtual Lookup match(uint64_t id, MatchRow& out) = 0;
    // Moderation. Stores a sanction (its id set); sanctions commit in id
    // order, so a server that has seen id N has seen every one before it.
    virtual bool addSanction(Sanction& sanction) = 0;
    // Those after an id, oldest first (at most `limit`), with the names.
    virtual bool sanctionsAfter(uint64_t after, uint32_t limit, std::vector<Sanction>& out) = 0;
    // The last id stored; 0: none.
    virtual bool lastSanction(uint64_t& id) = 0;
    // An account's sanctions, newest first (at most maxModerationRows).
    virtual bool sanctionsOf(uint32_t account, std::vector<Sanction>& out) = 0;
    // Its last ban or unban and its last mute: what restrictionsAt reads.
    virtual bool latestSanctions(uint32_t account, std::vector<Sanction>& out) = 0;
    // Reports on an account (0: on anyone), newest first (at most maxModerationRows).
    virtual bool reports(uint32_t account, std::vector<Report>& out) = 0;
    // Players protecting themselves: a report (its id set), the accounts one
    // blocks (id, name; by name), a block set or lifted, a new password hash.
    virtual bool addReport(Report& report) = 0;
    virtual bool blocksOf(uint32_t account, std::vector<std::pair<uint32_t, std::string>>& out) = 0;
    virtual bool setBlock(uint32_t account, uint32_t blocked, bool on, int64_t nowMs) = 0;
    virtual bool setPasswordHash(uint32_t account, const std::string& hash) = 0;
    // Deletes an account: its name is free at once, its password gone, it
    // leaves the ranking and the blocks; its matches stay, naming it
    // "deleted player". False when it was not there (or deleted already).
    virtual bool deleteAccount(uint32_t account, int64_t nowMs) = 0;
    // Drains: an order stored (its id set), those after an id (oldest first,
    // at most `limit`), the last id stored (0: none).
    virtual bool addDrain(DrainOrder& order, int64_t createdMs) = 0;
    virtual bool drainsAfter(uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) = 0;
    virtual bool lastDrain(uint64_t& id) = 0;
    // Resume tokens shared by the instances: one stored (those that ended
    // before pruneBeforeMs are forgotten), and one redeemed, used up at
    // once when it is good for that name; the verdict says why not.
    virtual bool addResumeToken(const StoredToken& token, int64_t pruneBeforeMs) = 0;
    virtual bool redeemResumeToken(const std::string& hash, const std::string& nameKey, int64_t nowMs,
                                   TokenVerdict& verdict, uint32_t& account) = 0;
    // Whether the database answers now, for the health check; why not if not.
    virtual bool reachable(std::string& why) = 0;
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

std::unique_ptr<AccountStore> openAccountStore(const std::string& db, const StoreOptions& options,
                                               std::string& error);
