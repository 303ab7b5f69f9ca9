// The end of a match: given up, cut short, time up, a dropped line's grace
// past or shutdown; the result stored, the ratings and the players told.
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/serverlog.h"

#include <algorithm>

void Lobby::capitulate(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->match)
        return;
    std::shared_ptr<LobbyMatch> m = p->match;
    if (!m->running)
        return dissolveSetUp(m, 0);
    finish(m, m->host == id ? MatchOutcome::GuestWon : MatchOutcome::HostWon, EndReasonCode::capitulation);
}

void Lobby::cutShort(uint32_t id, const std::string& why) {
    Player* p = find(id);
    if (!p || !p->match)
        return;
    std::shared_ptr<LobbyMatch> m = p->match;
    for (uint32_t who : {m->host, m->guest})
        notice(who, why);
    endOnScore(m, "bus lost");
}

MatchOutcome Lobby::onScore(const LobbyMatch& m) {
    return m.hostScore > m.guestScore   ? MatchOutcome::HostWon
           : m.guestScore > m.hostScore ? MatchOutcome::GuestWon
                                        : MatchOutcome::Drawn;
}

void Lobby::endOnScore(const std::shared_ptr<LobbyMatch>& m, const char* storedReason) {
    if (!m->running)
        return dissolveSetUp(m, 0);
    // As a shutdown: on its score, moving no rating.
    finish(m, onScore(*m), EndReasonCode::shutdown, storedReason);
}

void Lobby::finish(std::shared_ptr<LobbyMatch> m, MatchOutcome outcome, EndReasonCode why,
                   const char* storedReason) {
    static const char* const reasons[] = {"", "time", "capitulation", "disconnect", "dropped", "shutdown"};
    const std::string reason = storedReason ? storedReason : reasons[static_cast<uint32_t>(why)];
    double endTime = std::max(0.0, clock_.now() - m->start);
    ++stats_.matchesEnded;
    Player* h = find(m->host);
    Player* g = find(m->guest);
    std::string hostName = h ? h->name : "?", guestName = g ? g->name : "?";
    MatchResult r;
    r.host = m->host;
    r.guest = m->guest;
    r.hostScore = m->hostScore;
    r.guestScore = m->guestScore;
    r.outcome = outcome;
    r.reason = reason;
    r.started = m->start;
    r.ended = clock_.now();
    // The same on every instance: one that ends the match for a dead
    // instance writes it once.
    r.uid = matchUid(m->host, m->guest, m->startMs);
    // A match given up (or left, or lost by forfeit or a dropped line) before
    // both players kicked says nothing about either: it counts, but moves no
    // rating. Nor does one the server's shutdown cut short.
    bool kicked[2] = {false, false};
    for (const Kick& k : m->kicks)
        kicked[isOwnPiece(1, k.index) ? 0 : 1] = true;
    r.rated = why == EndReasonCode::timeUp || (why != EndReasonCode::shutdown && kicked[0] && kicked[1]);
    if (!m->recordPath.empty())
        r.record = m->recordPath.substr(m->recordPath.find_last_of('/') + 1);
    // Once only, whatever ends it next: the match leaves the table before
    // anyone hears of the result.
    matches_.erase(m->serial);
    m->running = false;
    // The result is durable before either player hears of it.
    RatingChange change;
    bool stored = results_.recordResult(r, change);
    // The record's end after the result: a record without one is a match
    // whose result a restart still has to write.
    if (m->record) {
        advanceSim(*m, endTime);
        m->record->end(endTime, static_cast<uint32_t>(why), reason, m->hostScore, m->guestScore);
        m->record.reset();
    }
    WorldPacket ratingsPacket;
    const bool rated = stored && change.rated;
    if (rated) {
        MatchRatings ratings;
        for (uint32_t side = 0; side < 2; ++side) {
            Player* p = side == 0 ? h : g;
            const rating::Rating& after = side == 0 ? change.hostAfter : change.guestAfter;
            if (p) {
                p->rating = after;
                p->level = playerLevelFor(after.rating);
            }
            ratings.players.push_back(PlayerRating{side == 0 ? m->host : m->guest,
                                                   side == 0 ? hostName : guestName, after.rating,
                                                   after.deviation, after.volatility});
        }
        ratingsPacket = SmsgMatchRatings(ratings).encode();
        serverLog("ratings: %s %.1f -> %.1f, %s %.1f -> %.1f", hostName.c_str(), change.hostBefore.rating,
                  change.hostAfter.rating, guestName.c_str(), change.guestBefore.rating,
                  change.guestAfter.rating);
    }
    const char* verdict = outcome == MatchOutcome::HostWon    ? "won by the host"
                          : outcome == MatchOutcome::GuestWon ? "won by the guest"
                                                              : "drawn";
    serverLog("match result: %s %u - %u %s, %s (%s)%s", hostName.c_str(), m->hostScore, m->guestScore,
              guestName.c_str(), verdict, reason.c_str(), stored ? "" : " NOT STORED");
    EndScore end;
    end.present = true;
    end.hostScore = m->hostScore;
    end.guestScore = m->guestScore;
    WorldPacket endPacket = SmsgEnd(end).encode();
    EndReason because;
    because.reason = static_cast<uint32_t>(why);
    because.winner = outcome == MatchOutcome::HostWon ? 1 : outcome == MatchOutcome::GuestWon ? 2 : 0;
    WorldPacket reasonPacket = SmsgEndReason(because).encode();
    spectatorsEnd(*m, endTime, because);
    std::string winner = outcome == MatchOutcome::HostWon ? hostName : guestName;
    std::string text = "Match over: " + hostName + " " + std::to_string(m->hostScore) + " - " +
                       std::to_string(m->guestScore) + " " + guestName + ", " +
                       (outcome == MatchOutcome::Drawn ? std::string("a draw") : winner + " wins") +
                       (reason == "forfeit"                  ? " (forfeit: goals that did not happen)"
                        : why == EndReasonCode::capitulation ? " (gave up)"
                        : why == EndReasonCode::left         ? " (opponent left)"
                        : why == EndReasonCode::dropped      ? " (opponent's line dropped)"
                                                             : "");
    std::vector<uint32_t> gone;
    for (Player* p : {h, g}) {
        if (!p)
            continue;
        p->match.reset();
        p->rejoining = false;
        if (!m->recordPath.empty())
            p->lastRecord = m->recordPath;
        if (p->away) {
            gone.push_back(p->id);
            continue;
        }
        if (!p->link)
            continue;
        if (why == EndReasonCode::capitulation)
            p->link->send(SmsgCapitulate().encode());
        if (p->extensions & EXT_END_REASON)
            p->link->send(reasonPacket);
        if (rated && (p->extensions & EXT_RATINGS))
            p->link->send(ratingsPacket);
        p->link->send(endPacket);
        notice(p->id, text);
        // Never silently: the counts did not change.
        if (!stored)
            notice(p->id, "The server could not save this result; it does not count");
    }
    if (rated)
        broadcastRatings({m->host, m->guest});
    // A player still away when its match ends has nothing left to come back to.
    for (uint32_t id : gone)
        removePlayer(id);
}

void Lobby::tick() {
    onlineTick();
    double now = clock_.now();
    double steady = clock_.steady();
    std::vector<std::pair<std::shared_ptr<LobbyMatch>, uint32_t>> lost;
    for (const auto& entry : matches_) {
        const auto& m = entry.second;
        if (!m->running)
            continue;
        for (uint32_t who : {m->host, m->guest}) {
            Player* p = find(who);
            if (p && (p->away || p->rejoining) && steady - p->awaySince >= limits_.graceSeconds) {
                lost.emplace_back(m, who);
                break;
            }
        }
    }
    for (const auto& l : lost)
        if (matches_.count(l.first->serial))
            finish(l.first, l.first->host == l.second ? MatchOutcome::GuestWon : MatchOutcome::HostWon,
                   EndReasonCode::dropped);
    // The server's runs follow the clock, a little behind it (see reportWindow).
    // A run its kicks keep close (followClock) waits, unless a keyframe is due:
    // playing every match's last steps at once would hold up every relay.
    for (const auto& entry : matches_) {
        LobbyMatch& m = *entry.second;
        if (!m.running || !m.sim)
            continue;
        const double t = now - m.start - limits_.reportWindow;
        const bool keyframeDue = m.record && m.nextKeyframe <= t && m.nextKeyframe < now - m.start;
        if (keyframeDue || !(t - m.sim->world().simTime <= 2 * kFollowStep))
            advanceSim(m, t);
    }
    std::vector<std::shared_ptr<LobbyMatch>> due;
    for (const auto& entry : matches_)
        if (const auto& m = entry.second; m->running && now - m->start >= limits_.matchSeconds)
            due.push_back(m);
    for (const auto& m : due)
        finish(m, onScore(*m), EndReasonCode::timeUp);
}

void Lobby::endAll() {
    closing_ = true;
    std::vector<std::shared_ptr<LobbyMatch>> all;
    for (const auto& entry : matches_)
        all.push_back(entry.second);
    for (const auto& m : all)
        endOnScore(m);
}
