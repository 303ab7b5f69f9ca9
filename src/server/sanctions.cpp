/*
 * Turns sanction kinds to and from their lowercase names, and reduces an account's recent
 * sanctions to the restrictions in force at a given time. It also builds the texts players see
 * about bans, mutes and removals.
 */
#include "server/sanctions.h"

#include <ctime>

const char* sanctionName(SanctionKind kind) {
    switch (kind) {
    case SanctionKind::Mute:
        return "mute";
    case SanctionKind::Ban:
        return "ban";
    case SanctionKind::Unban:
        return "unban";
    case SanctionKind::Kick:
        return "kick";
    }
    return "kick";
}

bool sanctionFromName(const std::string& name, SanctionKind& out) {
    for (SanctionKind k : {SanctionKind::Mute, SanctionKind::Ban, SanctionKind::Unban, SanctionKind::Kick})
        if (name == sanctionName(k)) {
            out = k;
            return true;
        }
    return false;
}

Restrictions restrictionsAt(const std::vector<Sanction>& latest, int64_t nowMs) {
    Restrictions r;
    const Sanction *ban = nullptr, *mute = nullptr;
    for (const Sanction& s : latest) {
        // Mutes compete for one slot, and bans and unbans share the other, so a later unban
        // (higher id) cancels an earlier ban; kicks never take a slot.
        const Sanction*& slot = s.kind == SanctionKind::Mute ? mute : ban;
        if (s.kind != SanctionKind::Kick && (!slot || s.id > slot->id))
            slot = &s;
    }
    // untilMs of 0 means a ban without end; a timed ban holds only while its end is still after
    // nowMs.
    if (ban && ban->kind == SanctionKind::Ban && (ban->untilMs == 0 || ban->untilMs > nowMs)) {
        r.banned = true;
        r.banUntilMs = ban->untilMs;
        r.banReason = ban->reason;
    }
    if (mute && mute->untilMs > nowMs) {
        r.muteUntilMs = mute->untilMs;
        r.muteReason = mute->reason;
    }
    return r;
}

std::string utcMinute(int64_t ms) {
    // Milliseconds are cut to whole seconds and gmtime_r gives UTC: 90061000 ms is 1970-01-02
    // 01:01 UTC.
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

std::string banRefusal(int64_t untilMs, const std::string& reason) {
    return (untilMs == 0 ? std::string("You are banned for good: ")
                         : "You are banned until " + utcMinute(untilMs) + ": ") +
           reason;
}

std::string muteNotice(int64_t untilMs, const std::string& reason) {
    return "You are muted until " + utcMinute(untilMs) + " (" + reason + "); your line was not sent";
}

std::string removalNotice(const Sanction& s) {
    if (s.kind == SanctionKind::Ban)
        return banRefusal(s.untilMs, s.reason);
    return "A moderator removed you from the server: " + s.reason;
}
