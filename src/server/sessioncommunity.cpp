// A player's own protection (community extension): blocking a player,
// reporting one with the chat between them, and a new password. The
// database work runs on the login workers; each request is answered with
// SMSG_COMMUNITY, and a block also with the new SMSG_BLOCKS.
#include "server/session.h"

#include "net/extensions.h"
#include "net/messages.h"
#include "server/names.h"
#include "server/serverlog.h"

#include <chrono>
#include <cmath>
#include <set>

namespace {

// Wall-clock milliseconds since the Unix epoch, stored with blocks, reports and deletions as their
// time. Unlike ctx_.clock.steady(), which the backoff uses, it can jump when the system clock is
// set.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The refusal for anything the store or hasher cannot serve now: none configured, a lookup that is
// neither Found nor Missing, or a write that failed.
constexpr const char* busy = "The server cannot do that now; try again later";
// Each kind of request has its own *Pending_ flag, so a block and a report may run together, but a
// second block waits for the first.
constexpr const char* pending = "Your last request of this kind is still being done; wait for its answer";
// Chat lines a report quotes.
constexpr size_t reportLines = 20;

} // namespace

void ServerSession::answer(uint32_t request, bool done, const std::string& text) {
    // The answer carries the opcode of the request it answers, so the game can match it; done goes
    // out as byte 1 or 0.
    link_.send(SmsgCommunity(CommunityAnswer{request, static_cast<uint8_t>(done ? 1 : 0), text}).encode());
}

void ServerSession::on(const CmsgBlock& m) {
    // Malformed input is a violation and ends the connection. A well-formed request the player may
    // not make gets an answer with done false, and the connection stays open.
    if (!m.valid())
        return violation("block flag out of range", CMSG_BLOCK);
    if (!validLoginName(m.name))
        return violation("a block of a name that is not a login name", CMSG_BLOCK);
    // Names are compared by nameKey, so any name with the player's own key counts as the player.
    if (nameKey(m.name) == nameKey(playerName_))
        return answer(CMSG_BLOCK, false, "You cannot block yourself");
    // The flag is set here and cleared only in the completion, so at most one block per connection
    // is on the workers.
    if (blockPending_ || !ctx_.store)
        return answer(CMSG_BLOCK, false, blockPending_ ? pending : busy);
    blockPending_ = true;
    // The job captures a weak_ptr and copies of the values it needs, not this. If the session is
    // gone by the time the result comes back, the completion does nothing.
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const uint32_t account = playerId_;
    const std::string name = m.name;
    const bool on = m.block == 1;
    // The outer lambda does the store work and returns the completion. The completion touches the
    // lobby and the session, which the context keeps to the loop.
    ctx_.logins.read([self, store, account, name, on]() -> std::function<void()> {
        Account target;
        std::vector<std::pair<uint32_t, std::string>> blocks;
        const AccountStore::Lookup found = store->find(name, target);
        std::string refusal;
        // Refusals are tried in order. A missing target gets its own message; a failed lookup or
        // read of the current blocks is busy. Only a block, not an unblock, is held to maxBlocks,
        // so a full list can still shrink. After setBlock, the list is read again, so the
        // completion sends what is stored.
        if (found == AccountStore::Lookup::Missing)
            refusal = "No player named " + name;
        else if (found != AccountStore::Lookup::Found || !store->blocksOf(account, blocks))
            refusal = busy;
        else if (on && blocks.size() >= maxBlocks)
            refusal = "You block " + std::to_string(maxBlocks) + " players already; unblock one first";
        else if (!store->setBlock(account, target.id, on, nowMs()) || !store->blocksOf(account, blocks))
            refusal = busy;
        return [self, blocks, refusal, target, on]() {
            auto s = self.lock();
            if (!s)
                return;
            // The flag is cleared before the closed_ check, so it never stays set.
            s->blockPending_ = false;
            if (s->closed_)
                return;
            if (!refusal.empty())
                return s->answer(CMSG_BLOCK, false, refusal);
            // The lobby gets the whole stored set of ids, replacing its previous set rather than
            // adding the one changed entry. The game gets the names in SMSG_BLOCKS.
            std::set<uint32_t> ids;
            BlockList list;
            for (const auto& b : blocks) {
                ids.insert(b.first);
                list.names.push_back(b.second);
            }
            s->ctx_.lobby.setBlocked(s->playerId_, ids);
            serverLog("%s %s %s", s->playerName_.c_str(), on ? "blocks" : "unblocks", target.name.c_str());
            s->link_.send(SmsgBlocks(list).encode());
            s->answer(CMSG_BLOCK, true,
                      on ? "You blocked " + target.name + ": you no longer hear or get invitations from them"
                         : "You no longer block " + target.name);
        };
    });
}

void ServerSession::on(const CmsgReport& m) {
    if (!validLoginName(m.name))
        return violation("a report of a name that is not a login name", CMSG_REPORT);
    // chatRefusal is only asked whether a reason is refused. Its own text is replaced by this
    // fixed answer.
    if (!chatRefusal(m.reason, maxReportReason).empty())
        return answer(CMSG_REPORT, false, "A reason is 1-200 bytes of text on one line");
    if (nameKey(m.name) == nameKey(playerName_))
        return answer(CMSG_REPORT, false, "You cannot report yourself");
    if (reportPending_ || !ctx_.store)
        return answer(CMSG_REPORT, false, reportPending_ ? pending : busy);
    // mayReport is the lobby's rate limit. It is asked only after the cheaper checks have passed.
    if (!ctx_.lobby.mayReport(playerId_))
        return answer(CMSG_REPORT, false, "You have reported often lately; try again in a few minutes");
    reportPending_ = true;
    Report report;
    report.reporter = playerId_;
    report.reporterName = playerName_;
    report.reason = m.reason;
    // The quoted chat, at most reportLines lines between the two names, is taken now on the loop.
    // The worker only looks the target up and stores the report.
    report.chat = ctx_.lobby.chatBetween(playerId_, m.name, reportLines);
    report.createdMs = nowMs();
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const std::string name = m.name;
    // The lambda is mutable because the worker fills its own copy of report with the target's id
    // and name before addReport.
    ctx_.logins.read([self, store, report, name]() mutable -> std::function<void()> {
        Account target;
        std::string refusal;
        const AccountStore::Lookup found = store->find(name, target);
        if (found == AccountStore::Lookup::Missing)
            refusal = "No player named " + name;
        else if (found != AccountStore::Lookup::Found)
            refusal = busy;
        report.account = target.id;
        report.accountName = target.name;
        if (refusal.empty() && !store->addReport(report))
            refusal = busy;
        return [self, report, refusal]() {
            auto s = self.lock();
            if (!s)
                return;
            s->reportPending_ = false;
            // A stored report is logged even when the player has disconnected. Only the answer
            // needs an open connection.
            if (!refusal.empty()) {
                if (!s->closed_)
                    s->answer(CMSG_REPORT, false, refusal);
                return;
            }
            serverLog("report %llu by %s on %s", static_cast<unsigned long long>(report.id),
                      report.reporterName.c_str(), report.accountName.c_str());
            if (!s->closed_)
                s->answer(CMSG_REPORT, true,
                          "Thank you: a moderator will read your report of " + report.accountName);
        };
    });
}

void ServerSession::on(const CmsgPassword& m) {
    if (!validPassword(m.oldPassword) || !validPassword(m.newPassword))
        return answer(CMSG_PASSWORD, false, "A password is 1-128 bytes");
    if (passwordPending_ || !ctx_.store || !ctx_.hasher)
        return answer(CMSG_PASSWORD, false, passwordPending_ ? pending : busy);
    // Guessing the old password here costs what guessing it at login does.
    const std::string key = nameKey(playerName_);
    const double wait = ctx_.backoff.wait(key, ctx_.clock.steady());
    if (wait > 0)
        return answer(CMSG_PASSWORD, false,
                      "Too many wrong passwords; try again in " +
                          std::to_string(static_cast<int>(std::ceil(wait))) + " s");
    passwordPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const PasswordHasher* hasher = ctx_.hasher;
    const std::string name = playerName_, oldPassword = m.oldPassword, newPassword = m.newPassword;
    ctx_.logins.read([self, store, hasher, name, oldPassword, newPassword, key]() -> std::function<void()> {
        // The outcome stays failed unless a step below succeeds: a lookup other than Found, an
        // empty hash or a failed setPasswordHash all give busy.
        enum { changed, wrong, failed } outcome = failed;
        Account own;
        if (store->find(name, own) == AccountStore::Lookup::Found) {
            if (!hasher->verify(own.hash, oldPassword)) {
                outcome = wrong;
            } else {
                const std::string hash = hasher->hash(newPassword);
                if (!hash.empty() && store->setPasswordHash(own.id, hash))
                    outcome = changed;
            }
        }
        return [self, outcome, key]() {
            auto s = self.lock();
            if (!s)
                return;
            s->passwordPending_ = false;
            // A wrong password is counted against the key even when the connection has closed.
            // Only wrong counts; failed does not.
            if (outcome == wrong)
                s->ctx_.backoff.failed(key, s->ctx_.clock.steady());
            if (s->closed_)
                return;
            if (outcome == changed)
                serverLog("password changed for %s", s->playerName_.c_str());
            s->answer(CMSG_PASSWORD, outcome == changed,
                      outcome == changed ? "Your password was changed"
                      : outcome == wrong ? "Wrong password; your password stays as it was"
                                         : busy);
        };
    });
}

void ServerSession::on(const CmsgDeleteAccount& m) {
    if (!validPassword(m.password))
        return answer(CMSG_DELETE_ACCOUNT, false, "A password is 1-128 bytes");
    // The check runs before the pending flag and the backoff, so a player in a match gets this
    // answer first.
    if (ctx_.lobby.busy(playerId_))
        return answer(CMSG_DELETE_ACCOUNT, false, "You cannot delete your account during a match");
    if (deletePending_ || !ctx_.store || !ctx_.hasher)
        return answer(CMSG_DELETE_ACCOUNT, false, deletePending_ ? pending : busy);
    const std::string key = nameKey(playerName_);
    const double wait = ctx_.backoff.wait(key, ctx_.clock.steady());
    if (wait > 0)
        return answer(CMSG_DELETE_ACCOUNT, false,
                      "Too many wrong passwords; try again in " +
                          std::to_string(static_cast<int>(std::ceil(wait))) + " s");
    deletePending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const PasswordHasher* hasher = ctx_.hasher;
    const std::string name = playerName_, password = m.password;
    const uint32_t account = playerId_;
    ctx_.logins.read([self, store, hasher, name, password, account, key]() -> std::function<void()> {
        enum { deleted, wrong, failed } outcome = failed;
        Account own;
        // The id must still be this session's. If the name now belongs to another account, nothing
        // is deleted and the outcome stays failed.
        if (store->find(name, own) == AccountStore::Lookup::Found && own.id == account) {
            if (!hasher->verify(own.hash, password))
                outcome = wrong;
            else if (store->deleteAccount(account, nowMs()))
                outcome = deleted;
        }
        return [self, outcome, key]() {
            auto s = self.lock();
            if (!s)
                return;
            s->deletePending_ = false;
            // As with a password change, a wrong password feeds the same backoff as a wrong login.
            if (outcome == wrong)
                s->ctx_.backoff.failed(key, s->ctx_.clock.steady());
            if (s->closed_)
                return;
            if (outcome != deleted)
                return s->answer(CMSG_DELETE_ACCOUNT, false,
                                 outcome == wrong ? "Wrong password; your account stays" : busy);
            serverLog("account %s (%u) deleted by its player", s->playerName_.c_str(), s->playerId_);
            s->answer(CMSG_DELETE_ACCOUNT, true, "Your account was deleted; its name is free");
            // Gone at once, as after CMSG_EXIT: nothing to come back to.
            s->exited_ = true;
            s->close("account deleted");
        };
    });
}
