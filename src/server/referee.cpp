// The referee: the server's own run of each match, against which the host's
// goals and reports of the pieces are checked.
#include "server/lobby.h"

#include "server/serverlog.h"

#include <algorithm>
#include <cmath>

void Lobby::advanceSim(LobbyMatch& m, double t) {
    if (!m.sim)
        return;
    // A stalled loop or a jump of the clock must not make it play for ever.
    t = std::min(t, limits_.matchSeconds + 1.0);
    // Keyframes at their exact moments, once no kick can be stamped before
    // them; one the run has passed already (looking ahead for a goal) is left out.
    double settled = clock_.now() - m.start;
    // Kicks are stamped at the clock or later: a late one reaches back no
    // further, so the states the run passes before it need not be kept.
    m.sim->keepStatesFrom(settled);
    while (m.record && m.nextKeyframe <= t && m.nextKeyframe < settled) {
        if (m.sim->world().simTime <= m.nextKeyframe) {
            m.sim->advanceTo(m.nextKeyframe);
            m.sim->dropEvents();
            m.record->keyframe(m.nextKeyframe, record::piecesOf(m.sim->world()));
            recorded(m);
        }
        m.nextKeyframe += record::kKeyframeEvery;
    }
    if (!(t > m.sim->world().simTime))
        return;
    m.sim->advanceTo(t);
    m.sim->dropEvents();
    // No kick can be stamped before now: what lies behind it is settled.
    m.sim->commitUpTo(std::min(m.sim->world().simTime, clock_.now() - m.start));
}

void Lobby::followClock(LobbyMatch& m) {
    if (!m.sim)
        return;
    // Keyframes due on the way are written here too: a run held before one
    // until the tick would have the tick play every match's wait at once.
    const double t = clock_.now() - m.start - limits_.reportWindow;
    if (t - m.sim->world().simTime > kFollowStep)
        advanceSim(m, t);
}

bool Lobby::confirmGoal(LobbyMatch& m, uint32_t side, double& when) {
    double upTo = clock_.now() - m.start + limits_.goalTolerance;
    advanceSim(m, upTo);
    const std::vector<::Match::Goal>& goals = m.sim->goals();
    m.goalCounted.resize(goals.size(), false);
    for (size_t i = 0; i < goals.size(); ++i)
        if (!m.goalCounted[i] && goals[i].side == static_cast<int>(side) && goals[i].time <= upTo) {
            m.goalCounted[i] = true;
            when = goals[i].time;
            return true;
        }
    return false;
}

void Lobby::checkReport(LobbyMatch& m, const CollisionPayload& payload) {
    if (!m.sim)
        return;
    double now = clock_.now() - m.start;
    // A report from beyond the clock could make the server play on for ever.
    if (payload.time > now + limits_.goalTolerance) {
        serverLog("match %llu: host report at %.6f s is ahead of the clock (%.6f s); not checked",
                  static_cast<unsigned long long>(m.serial), payload.time, now);
        return;
    }
    if (payload.time < m.sim->world().simTime)
        return; // behind the server's run: cannot be checked
    advanceSim(m, payload.time);
    const World& w = m.sim->world();
    double largest = 0.0;
    uint32_t worst = 0;
    for (const CollisionPiece& p : payload.pieces) {
        const Piece& d = w.dibs[p.index];
        for (double diff :
             {p.first.x - d.mpos.x, p.first.y - d.mpos.y, p.second.x - d.vel.x, p.second.y - d.vel.y})
            if (std::fabs(diff) > largest) {
                largest = std::fabs(diff);
                worst = p.index;
            }
    }
    if (largest > 0.0) {
        ++stats_.hostDiffers;
        serverLog("match %llu: host report at %.6f s differs from the server's match by %.9g (piece %u)",
                  static_cast<unsigned long long>(m.serial), payload.time, largest, worst);
    }
}

HostVerdict Lobby::goal(uint32_t id, const GoalReport& payload) {
    HostVerdict v;
    LobbyMatch* sender = modelSender(id, payload.valid(), v);
    if (!sender)
        return v;
    LobbyMatch& m = *sender;
    double when = clock_.now() - m.start;
    // Unchecked goals are still looked up, for the moment the record gives them.
    bool confirmed = m.sim && confirmGoal(m, payload.side, when);
    if (limits_.goalRefusals > 0 && m.sim && !confirmed) {
        ++m.refusedGoals;
        ++stats_.goalsRefused;
        Player* p = find(id);
        serverLog("match %llu: goal for side %u reported by %s (%u) at %.3f s refused: the server's match "
                  "has none (%u of %u)",
                  static_cast<unsigned long long>(m.serial), payload.side, p ? p->name.c_str() : "?", id,
                  clock_.now() - m.start, m.refusedGoals, limits_.goalRefusals);
        notice(id, "Goal refused: the server's match has no such goal");
        if (m.refusedGoals >= limits_.goalRefusals) {
            serverLog("match %llu: %s (%u) loses by forfeit after %u refused goals",
                      static_cast<unsigned long long>(m.serial), p ? p->name.c_str() : "?", id,
                      m.refusedGoals);
            finish(find(id)->match, m.host == id ? MatchOutcome::GuestWon : MatchOutcome::HostWon,
                   EndReasonCode::capitulation, "forfeit");
        }
        return HostVerdict::Ignored;
    }
    (payload.side == 1 ? m.hostScore : m.guestScore) += 1;
    m.goalLog.emplace_back(when, payload.side);
    if (m.record) {
        m.record->goal(when, payload.side, m.hostScore, m.guestScore);
        recorded(m);
    }
    GoalScore g;
    g.present = true;
    g.side = payload.side;
    g.hostScore = m.hostScore;
    g.guestScore = m.guestScore;
    sendMatch(m, SmsgGoal(g).encode());
    return HostVerdict::Relayed;
}
