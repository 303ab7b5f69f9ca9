/*
 * Forwards every store call unchanged to the wrapped store and times each one. The member
 * functions differ only in which inner method their lambda calls. timed() runs that lambda,
 * measures its wall time on the steady clock and records it in the one shared histogram. Failed
 * calls are timed like successful ones, since only elapsed time is looked at. All methods feed the
 * same histogram, so the figure is the spread of all database calls together.
 */
#include "server/timedstore.h"

#include <chrono>

// auto deduces each inner method's own return type, so Lookup, Create and bool results all pass
// through one template; it is defined in this file, which is enough because every instantiation is
// here.
template <class F> auto TimedStore::timed(F&& call) {
    // The steady clock never steps back when the wall clock is adjusted, so a measured duration
    // cannot come out negative.
    const auto start = std::chrono::steady_clock::now();
    // The lambdas capture by reference, so out-parameters the inner store fills reach the caller
    // directly; if the call throws, nothing is observed.
    auto result = call();
    // duration<double> counts seconds with a fraction: a 2.5 ms call is observed as 0.0025.
    times_.observe(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return result;
}

AccountStore::Lookup TimedStore::find(const std::string& name, Account& out) {
    return timed([&] { return inner_->find(name, out); });
}

AccountStore::Create TimedStore::create(const std::string& name, const std::string& hash, Account& out) {
    return timed([&] { return inner_->create(name, hash, out); });
}

bool TimedStore::recordResult(const MatchResult& result, RatingChange& change) {
    return timed([&] { return inner_->recordResult(result, change); });
}

bool TimedStore::ranking(RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                         std::vector<RankingRow>& out) {
    return timed([&] { return inner_->ranking(page, account, key, count, out); });
}

bool TimedStore::history(uint32_t account, const HistoryQuery& query, std::vector<HistoryRow>& out) {
    return timed([&] { return inner_->history(account, query, out); });
}

AccountStore::Lookup TimedStore::match(uint64_t id, MatchRow& out) {
    return timed([&] { return inner_->match(id, out); });
}

bool TimedStore::addSanction(Sanction& sanction) {
    return timed([&] { return inner_->addSanction(sanction); });
}

bool TimedStore::sanctionsAfter(uint64_t after, uint32_t limit, std::vector<Sanction>& out) {
    return timed([&] { return inner_->sanctionsAfter(after, limit, out); });
}

bool TimedStore::lastSanction(uint64_t& id) {
    return timed([&] { return inner_->lastSanction(id); });
}

bool TimedStore::sanctionsOf(uint32_t account, std::vector<Sanction>& out) {
    return timed([&] { return inner_->sanctionsOf(account, out); });
}

bool TimedStore::latestSanctions(uint32_t account, std::vector<Sanction>& out) {
    return timed([&] { return inner_->latestSanctions(account, out); });
}

bool TimedStore::reports(uint32_t account, std::vector<Report>& out) {
    return timed([&] { return inner_->reports(account, out); });
}

bool TimedStore::addReport(Report& report) {
    return timed([&] { return inner_->addReport(report); });
}

bool TimedStore::blocksOf(uint32_t account, std::vector<std::pair<uint32_t, std::string>>& out) {
    return timed([&] { return inner_->blocksOf(account, out); });
}

bool TimedStore::setBlock(uint32_t account, uint32_t blocked, bool on, int64_t nowMs) {
    return timed([&] { return inner_->setBlock(account, blocked, on, nowMs); });
}

bool TimedStore::setPasswordHash(uint32_t account, const std::string& hash) {
    return timed([&] { return inner_->setPasswordHash(account, hash); });
}

bool TimedStore::deleteAccount(uint32_t account, int64_t nowMs) {
    return timed([&] { return inner_->deleteAccount(account, nowMs); });
}

bool TimedStore::addDrain(DrainOrder& order, int64_t createdMs) {
    return timed([&] { return inner_->addDrain(order, createdMs); });
}

bool TimedStore::drainsAfter(uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) {
    return timed([&] { return inner_->drainsAfter(after, limit, out); });
}

bool TimedStore::lastDrain(uint64_t& id) {
    return timed([&] { return inner_->lastDrain(id); });
}

bool TimedStore::addResumeToken(const StoredToken& token, int64_t pruneBeforeMs) {
    return timed([&] { return inner_->addResumeToken(token, pruneBeforeMs); });
}

bool TimedStore::redeemResumeToken(const std::string& hash, const std::string& nameKey, int64_t nowMs,
                                   TokenVerdict& verdict, uint32_t& account) {
    return timed([&] { return inner_->redeemResumeToken(hash, nameKey, nowMs, verdict, account); });
}

// Health probes are timed too, so they land in the same histogram as real queries; close(), in the
// header, is not timed.
bool TimedStore::reachable(std::string& why) {
    return timed([&] { return inner_->reachable(why); });
}
