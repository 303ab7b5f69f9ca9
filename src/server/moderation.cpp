// The lobby's side of moderation: sanctions that an operator stored (the
// server's ModerationFeed brings them) take effect on the players here.
#include "server/lobby.h"
#include "server/sanctions.h"
#include "server/serverlog.h"

bool Lobby::muted(const Player& p) const {
    return p.mutedUntilMs > static_cast<int64_t>(clock_.now() * 1000.0);
}

void Lobby::sanction(const Sanction& s) {
    Player* p = find(s.account);
    if (!p)
        return keepRecent(s);
    // A player of another instance here for a match is its own instance's to sanction.
    if (p->remote)
        return;
    switch (s.kind) {
    case SanctionKind::Mute:
        p->mutedUntilMs = s.untilMs;
        p->muteReason = s.reason;
        notice(p->id, "A moderator muted you until " + utcMinute(s.untilMs) + ": " + s.reason);
        serverLog("moderation: %s (%u) muted until %s", p->name.c_str(), p->id, utcMinute(s.untilMs).c_str());
        return;
    case SanctionKind::Unban:
        return;
    case SanctionKind::Ban:
    case SanctionKind::Kick:
        break;
    }
    notice(p->id, removalNotice(s));
    serverLog("moderation: %s (%u) removed from the server (%s by %s)", p->name.c_str(), p->id,
              sanctionName(s.kind), s.author.c_str());
    PlayerLink* link = p->link;
    const uint32_t id = p->id;
    // As if it had left: no grace to come back to a running match.
    leave(id, link, true);
    if (link)
        link->close(std::string("removed by a moderator (") + sanctionName(s.kind) + ")");
}

namespace {
constexpr double keptSeconds = 60.0;
} // namespace

void Lobby::keepRecent(const Sanction& s) {
    const double now = clock_.steady();
    for (auto* kept : {&recentBans_, &recentMutes_})
        for (auto it = kept->begin(); it != kept->end();)
            it = now - it->second.at > keptSeconds ? kept->erase(it) : std::next(it);
    if (s.kind == SanctionKind::Mute)
        recentMutes_[s.account] = RecentSanction{s, now};
    else if (s.kind == SanctionKind::Ban || s.kind == SanctionKind::Unban)
        recentBans_[s.account] = RecentSanction{s, now};
}

std::string Lobby::recentBan(uint32_t account) {
    auto it = recentBans_.find(account);
    if (it == recentBans_.end() || clock_.steady() - it->second.at > keptSeconds)
        return {};
    const Sanction& s = it->second.sanction;
    const bool holds = s.kind == SanctionKind::Ban &&
                       (s.untilMs == 0 || s.untilMs > static_cast<int64_t>(clock_.now() * 1000.0));
    return holds ? banRefusal(s.untilMs, s.reason) : std::string();
}

void Lobby::recentMute(Player& p) {
    auto it = recentMutes_.find(p.id);
    if (it == recentMutes_.end() || clock_.steady() - it->second.at > keptSeconds)
        return;
    p.mutedUntilMs = it->second.sanction.untilMs;
    p.muteReason = it->second.sanction.reason;
}
