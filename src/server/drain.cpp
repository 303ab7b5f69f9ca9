/*
 * Counts down to a server shutdown. begin sets the deadline, makes the lobby refuse logins and new
 * matches, and announces the time left. tick, called again and again, announces when the count
 * crosses a mark, may send idle players away, and reports when the server may stop. DrainOrders
 * reads drain orders from the account store through a feed and passes on the ones meant for this
 * instance or for every instance.
 */
#include "server/drain.h"

#include "server/serverlog.h"

#include <cmath>
#include <vector>

namespace {
// The countdown is told at the start and as it passes each of these.
constexpr int marks[] = {600, 300, 120, 60, 30, 10, 5, 3, 2, 1};
} // namespace

Drain::Drain(Lobby& lobby, double seconds, bool sendOffIdle)
    : lobby_(lobby), seconds_(seconds), sendOffIdle_(sendOffIdle) {}

std::string Drain::countdown(int seconds) {
    return "The server restarts in " + std::to_string(seconds) + " s";
}

// A second begin returns false and leaves the first deadline in place.
bool Drain::begin(double now) {
    if (started_)
        return false;
    started_ = true;
    deadline_ = now + seconds_;
    lobby_.drain("The server restarts soon; log in again in a moment",
                 "The server restarts soon; no new matches now");
    // Example: a 30 s drain begun at 100 has its deadline at 130. 130 − 100 − 0.001 is 29.999,
    // which rounds up to 30.
    const int left = secondsLeft(now);
    announce(left);
    return true;
}

int Drain::secondsLeft(double now) const {
    // A millisecond of slack, so that the start of a 30 s drain says 30, not 31.
    return static_cast<int>(std::ceil(std::max(0.0, deadline_ - now - 0.001)));
}

void Drain::announce(int left) {
    lastTold_ = left;
    lobby_.tellAll(countdown(left));
}

bool Drain::tick(double now) {
    if (!started_)
        return false;
    const int left = secondsLeft(now);
    // Marks are scanned from high to low and the first match breaks the loop, so one line goes out
    // per tick even when several marks were skipped. Example: lastTold_ 30 and left 10 match mark
    // 10; 10 is announced and becomes lastTold_.
    for (int mark : marks)
        if (left <= mark && lastTold_ > mark) {
            announce(left);
            break;
        }
    // Told first, then closed: the line leaves after what is queued on it.
    if (sendOffIdle_)
        lobby_.sendOffIdle(countdown(left));
    // The drain ends early once no local match runs and no player is elsewhere.
    return !lobby_.playing() || now >= deadline_;
}

DrainOrders::DrainOrders(AccountStore& store, LoginService& reads, const std::string& instance,
                         double everySeconds)
    : instance_(instance), feed_(reads,
                                 {[&store](uint64_t& last) { return store.lastDrain(last); },
                                  [&store](uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) {
                                      return store.drainsAfter(after, limit, out);
                                  }},
                                 everySeconds, [this](const DrainOrder& d) { take(d); }) {}

bool DrainOrders::start(std::string& error) {
    if (!feed_.start()) {
        error = "cannot read the drain orders";
        return false;
    }
    return true;
}

void DrainOrders::take(const DrainOrder& d) {
    // An order with an empty instance applies to every instance.
    if (!d.instance.empty() && d.instance != instance_) {
        serverLog("drain order %llu is for instance %s", static_cast<unsigned long long>(d.id),
                  d.instance.c_str());
        return;
    }
    serverLog("drain order %llu by %s", static_cast<unsigned long long>(d.id), d.author.c_str());
    // Without an onOrder handler, the order is only logged.
    if (onOrder)
        onOrder(d);
}

// The lobby's side of a drain.

void Lobby::drain(const std::string& noLogins, const std::string& noMatches) {
    if (draining())
        return;
    noLogins_ = noLogins;
    noMatches_ = noMatches;
    // Open invitations would start matches: they go now.
    std::vector<uint32_t> inviters;
    for (const auto& i : invitations_)
        inviters.push_back(i.first);
    for (uint32_t inviter : inviters)
        withdrawFrom(inviter);
    mapInvitationsWaiting_.clear();
}

void Lobby::tellAll(const std::string& text) {
    const WorldPacket line = SmsgChat(ChatLine{"*", text}).encode();
    for (const auto& entry : players_)
        if (const Player& p = *entry.second; p.link && !p.remote)
            p.link->send(line);
}

void Lobby::sendOffIdle(const std::string& text) {
    // Idle players are collected first, so leave runs outside the walk over players_. Only local
    // players with no match qualify.
    std::vector<std::pair<uint32_t, PlayerLink*>> idle;
    for (const auto& entry : players_)
        if (const Player& p = *entry.second; p.link && !p.remote && !p.match && !p.elsewhere)
            idle.emplace_back(p.id, p.link);
    if (idle.empty())
        return;
    const WorldPacket line = SmsgChat(ChatLine{"*", text}).encode();
    for (auto& [id, link] : idle) {
        // The line is queued before close; close lets the queue drain, so the message still
        // arrives.
        link->send(line);
        serverLog("drain: %s sent on", link->peerAddress().c_str());
        // Its name is free at once for the instance its token takes it to.
        leave(id, link, true);
        link->close("the server restarts");
    }
}

bool Lobby::playing() const {
    if (!matches_.empty())
        return true;
    // A player elsewhere also counts as playing and keeps the drain going.
    for (const auto& entry : players_)
        if (entry.second->elsewhere)
            return true;
    return false;
}
