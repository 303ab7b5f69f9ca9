/*
 * Decides logins and holds back names that keep failing. check runs checkPassword, which verifies
 * the password of a found account or, with registration on, creates the account, then restrict,
 * which refuses a banned account or attaches the mute and block list to an Ok outcome. lookup
 * skips the password and goes straight to restrict. LoginBackoff keeps a failure count and a
 * wait-until time per name, doubling the wait with each failure up to max_.
 */
#include "server/login.h"

#include "server/sanctions.h"

#include <chrono>
#include <cmath>

void Authenticator::restrict(LoginOutcome& out) const {
    if (out.kind != LoginOutcome::Ok)
        return;
    std::vector<Sanction> latest;
    // A failed read of the sanctions fails the login rather than letting it through unrestricted.
    if (!store_.latestSanctions(out.account.id, latest)) {
        out.kind = LoginOutcome::Failed;
        return;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const Restrictions r = restrictionsAt(latest, now);
    // A ban ends the check here: neither the mute nor the block list is filled in.
    if (r.banned) {
        out.kind = LoginOutcome::Banned;
        out.refusal = banRefusal(r.banUntilMs, r.banReason);
        return;
    }
    out.account.mutedUntilMs = r.muteUntilMs;
    out.account.muteReason = r.muteReason;
    std::vector<std::pair<uint32_t, std::string>> blocks;
    if (!store_.blocksOf(out.account.id, blocks)) {
        out.kind = LoginOutcome::Failed;
        return;
    }
    for (const auto& b : blocks) {
        out.account.blocked.push_back(b.first);
        out.account.blockedNames.push_back(b.second);
    }
}

LoginOutcome Authenticator::check(const std::string& login, const std::string& password) const {
    LoginOutcome out = checkPassword(login, password);
    restrict(out);
    return out;
}

LoginOutcome Authenticator::checkPassword(const std::string& login, const std::string& password) const {
    LoginOutcome out;
    Account account;
    switch (store_.find(login, account)) {
    case AccountStore::Lookup::Found:
        if (hasher_.verify(account.hash, password)) {
            out.kind = LoginOutcome::Ok;
            out.account = account;
        } else {
            out.kind = LoginOutcome::WrongPassword;
        }
        return out;
    case AccountStore::Lookup::Failed:
        return out;
    case AccountStore::Lookup::Missing:
        break;
    }
    // Without registration an unknown name still does password work through verifyDummy and
    // answers WrongPassword, the same kind as a known name with a wrong password.
    if (!registration_) {
        hasher_.verifyDummy(password);
        out.kind = LoginOutcome::WrongPassword;
        return out;
    }
    std::string hash = hasher_.hash(password);
    // An empty hash counts as a hashing failure: out keeps its default kind, Failed.
    if (hash.empty())
        return out;
    switch (store_.create(login, hash, account)) {
    case AccountStore::Create::Created:
        out.kind = LoginOutcome::Ok;
        out.account = account;
        out.created = true;
        return out;
    case AccountStore::Create::Exists:
        // Registered by another connection in the meantime: an ordinary login.
        if (store_.find(login, account) == AccountStore::Lookup::Found) {
            out.kind =
                hasher_.verify(account.hash, password) ? LoginOutcome::Ok : LoginOutcome::WrongPassword;
            out.account = account;
        }
        return out;
    case AccountStore::Create::Failed:
        return out;
    }
    return out;
}

LoginOutcome Authenticator::lookup(const std::string& login) const {
    LoginOutcome out;
    // A name that is missing or whose read failed gets an empty account and stays Failed, which
    // restrict passes over.
    if (store_.find(login, out.account) == AccountStore::Lookup::Found)
        out.kind = LoginOutcome::Ok;
    else
        out.account = Account();
    restrict(out);
    return out;
}

double LoginBackoff::wait(const std::string& key, double now) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.until <= now)
        return 0.0;
    return it->second.until - now;
}

void LoginBackoff::failed(const std::string& key, double now) {
    if (entries_.size() >= maxEntries)
        prune(now);
    // When the table stays full after pruning, a name not yet tracked gets no entry, so its
    // failures add no wait, while names already tracked keep counting.
    if (entries_.size() >= maxEntries && !entries_.count(key))
        return;
    Entry& e = entries_[key];
    ++e.failures;
    // With first_ 1 and max_ 60, failures 1 to 4 wait 1, 2, 4 and 8 seconds, and the seventh gives
    // 64, cut to 60; the exponent stops at 30.
    double delay = first_ * std::pow(2.0, std::min(e.failures - 1, 30u));
    e.until = now + std::min(delay, max_);
}

void LoginBackoff::prune(double now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Past its wait by as long again as the longest wait: the count restarts.
        if (it->second.until + max_ < now)
            it = entries_.erase(it);
        else
            ++it;
    }
}
