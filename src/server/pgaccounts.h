// Accounts and match results on a PostgreSQL server, shared by every server
// instance: a small pool of libpq connections, each with the statements
// prepared once. The callers (the login workers, the result of a match) block
// on their own connection only.
#pragma once

#include "server/accounts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

class PgAccounts : public AccountStore {
public:
    PgAccounts() = default;
    ~PgAccounts() override;
    PgAccounts(const PgAccounts&) = delete;
    PgAccounts& operator=(const PgAccounts&) = delete;

    // url: postgresql://USER@HOST:PORT/DB without a password.
    bool open(const std::string& url, const StoreOptions& options, std::string& error);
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

    // Checks the text of --db without connecting: a URL libpq reads, with no
    // password in it.
    static bool checkUrl(const std::string& url, std::string& error);

    // postgresql://USER@HOST:PORT/DB of a URL, whatever else it holds.
    static std::string describe(const std::string& url);

    class Lease;

private:
    struct Conn {
        pg_conn* pg = nullptr;
        bool ready = false; // connected with the statements prepared
        std::chrono::steady_clock::time_point retryAfter{};
    };
    bool connect(Conn& c, std::string& error);
    bool migrate(pg_conn* pg, std::string& error);
    Conn* acquire();
    void release(Conn* c);
    bool writeResult(Conn& c, const MatchResult& m, const std::string& uid, RatingChange& change,
                     bool& retry);
    // A read with its parameters bound, repeated once on a fresh connection
    // if the line dropped; `done` gets the rows.
    bool read(const char* sql, const std::vector<std::string>& params,
              const std::function<void(const pg_result*)>& done);
    bool readSanctions(const char* sql, const std::vector<std::string>& params, std::vector<Sanction>& out);
    bool rankingOn(Conn& c, RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                   std::vector<RankingRow>& out);

    std::vector<std::string> keys_, values_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Conn>> all_;
    std::vector<Conn*> idle_;
    bool open_ = false;
};
