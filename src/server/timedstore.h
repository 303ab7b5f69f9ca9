// The store with every call timed: what the database costs the server, for
// its metrics. Wraps whichever store --db opened; each call goes straight on.
#pragma once

#include "server/accounts.h"
#include "server/metrics.h"

#include <memory>

// Decorates another AccountStore: all calls but close() are forwarded through timed(), and results
// and out-parameters pass back unchanged.
class TimedStore : public AccountStore {
public:
    // Takes ownership of the inner store; the histogram is only referenced, so it must outlive
    // this object, and that reference member also makes the class non-assignable.
    TimedStore(std::unique_ptr<AccountStore> inner, Histogram& times)
        : inner_(std::move(inner)), times_(times) {}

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
    bool reachable(std::string& why) override;
    // Closing is passed straight through and left out of the timings.
    void close() override { inner_->close(); }

private:
    // Runs call, observes its duration in times_, and returns its result.
    template <class F> auto timed(F&& call);

    std::unique_ptr<AccountStore> inner_;
    Histogram& times_;
};
