// The relay of a running match: the players' kicks, casts and mines stamped
// and sent to both, the match clock, and the host's corrections.
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/serverlog.h"
#include "sim/halves.h"
#include "sim/minelaying.h"
#include "sim/spells/special.h"

#include <algorithm>
#include <cmath>

// Drops the kick unless the sender is in a running match. Wrong pieces, non-finite velocities and
// speeds above maxKickSpeed are logged and refused, and kicks over the rate limit are dropped
// silently. An accepted kick is stamped, fed to the server's run, recorded and relayed to both
// players.
void Lobby::kick(uint32_t id, const KickRequest& request) {
    Player* p = find(id);
    if (!p || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    uint32_t side = m.host == id ? 1 : 2;
    double len = std::sqrt(request.velocity.x * request.velocity.x + request.velocity.y * request.velocity.y);
    // Written as !(len <= max) so that a NaN length is refused too.
    if (!isOwnPiece(side, request.index) || !isFinite(request.velocity) || !(len <= limits_.maxKickSpeed)) {
        serverLog("kick refused from %s (%s): piece %u", p->name.c_str(), p->link->peerAddress().c_str(),
                  request.index);
        return;
    }
    if (!p->kickLimit.take(clock_.steady()))
        return;
    // Stamps only go up, past every earlier stamp and every clock message
    // sent: a clock message promises that no kick before it is still to come.
    Kick k;
    // The stamp is the largest of the match clock, just above the last stamp and just above the
    // last clock sent. Example: now 12.0 with lastStamp 12.0 gives nextafter(12.0), so two kicks
    // in the same instant still get distinct, rising stamps.
    k.kickTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                           std::nextafter(m.lastClock, HUGE_VAL)});
    k.index = request.index;
    k.velocity = request.velocity;
    m.lastStamp = k.kickTime;
    m.kicks.push_back(k);
    // Brings the server's run up to the clock less the report window before the kick is added, so
    // it is not left far behind.
    followClock(m);
    // Stamps only go up, so the server's run gets every kick in order (late
    // only after a goal was looked for just ahead of the clock).
    if (m.sim)
        m.sim->kickAt(k.kickTime, static_cast<int>(k.index),
                      MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    if (m.record) {
        m.record->kick(k.kickTime, k.index, k.velocity.x, k.velocity.y);
        recorded(m);
    }
    // As SmsgKick(k).encode(), without a new buffer for every kick.
    relayed_.clear();
    relayed_.setOpcode(SMSG_KICK);
    writePayload(relayed_, k);
    sendMatch(m, relayed_);
}

// Logs the refusal and tells only the caster; the opponent receives nothing.
void Lobby::refuseCast(Player& p, uint32_t spell, const std::string& why) {
    serverLog("cast refused from %s (%s): spell %u: %s", p.name.c_str(), p.link->peerAddress().c_str(), spell,
              why.c_str());
    p.link->send(SmsgCastRefused(CastRefusalNotice{spell, why}).encode());
}

// The mine spell is the first spell in book_ whose placesMines() is true; without one, the refusal
// names spell maxSpells - 1. The checks run in order: the opponent's support, the side's level,
// the position, the rate limit, then the budget.
void Lobby::layMine(uint32_t id, const MineRequest& request) {
    Player* p = find(id);
    if (!p || !p->link || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    const int side = m.host == id ? 1 : 2;
    uint32_t spell = 0;
    while (spell < book_.size() && !book_[spell]->placesMines())
        ++spell;
    if (spell >= book_.size())
        return refuseCast(*p, maxSpells - 1, "this server plays without mines");
    Player* other = find(opponentOf(m, id));
    if (!other || !(other->extensions & EXT_MINES))
        return refuseCast(*p, spell, "your opponent's game has no mines");
    const ClSpell& mines = *book_[spell];
    const int level = spellLevelFor(mines, m.levels[static_cast<size_t>(side - 1)]);
    if (level < 0)
        return refuseCast(*p, spell, castRefusalText(CastRefusal::badLevel));
    const Halves& halves = rulesOf(m).halves;
    const double radius = static_cast<double>(mines.levels[static_cast<size_t>(level)].radial);
    const Vec2d at = request.position;
    // The spot must pass onTable with the spell level's radial as radius and onHalf for the
    // caster's side.
    if (!halves.onTable(at.x, at.y, radius) || !halves.onHalf(side, at.x, at.y))
        return refuseCast(*p, spell, mineRefusalText(MineRefusal::offHalf));
    if (!p->kickLimit.take(clock_.steady()))
        return;
    MineLaid laid;
    laid.mineTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                              std::nextafter(m.lastClock, HUGE_VAL)});
    laid.side = static_cast<uint32_t>(side);
    laid.level = static_cast<uint32_t>(level);
    laid.position = at;
    // Checked before charging, so a refused mine costs nothing; the charge uses the same stamp
    // that is relayed.
    const CastRefusal budget = m.budget.check(book_, side, static_cast<int>(spell), level, laid.mineTime);
    if (budget != CastRefusal::none)
        return refuseCast(*p, spell, castRefusalText(budget));
    m.budget.charge(book_, side, static_cast<int>(spell), level, laid.mineTime);
    m.lastStamp = laid.mineTime;
    m.mines.push_back(laid);
    if (m.sim)
        m.sim->mineAt(laid.mineTime, side, level, at.x, at.y);
    if (m.record) {
        m.record->mine(laid.mineTime, laid.side, spell, laid.level, at.x, at.y);
        recorded(m);
    }
    sendMatch(m, SmsgMine(laid).encode());
}

// Refuses, with the reason sent to the caster, when the opponent lacks EXT_SPELLS, the spell is
// out of range or is the mine spell, the side has no level for it, the caster is not its own piece
// or lacks the role bits, or the target's kinds fall outside teamMask.
void Lobby::cast(uint32_t id, const CastRequest& request) {
    Player* p = find(id);
    if (!p || !p->link || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    const int side = m.host == id ? 1 : 2;
    Player* other = find(opponentOf(m, id));
    // Both players play the cast; one whose game has no spells would not.
    if (!other || !(other->extensions & EXT_SPELLS))
        return refuseCast(*p, request.spell, "your opponent's game has no spells");
    if (request.spell >= book_.size() || book_[request.spell]->placesMines())
        return refuseCast(*p, request.spell, castRefusalText(CastRefusal::unknownSpell));
    const ClSpell& spell = *book_[request.spell];
    const int level = spellLevelFor(spell, m.levels[static_cast<size_t>(side - 1)]);
    if (level < 0)
        return refuseCast(*p, request.spell, castRefusalText(CastRefusal::badLevel));
    // Roles and kinds stay as at the kick-off (no piece dies in a network
    // match); the range is the match's own business at the cast's moment.
    const World& kickOff = rulesOf(m).kickOff;
    if (!isOwnPiece(static_cast<uint32_t>(side), request.caster) || kickOff.dibs.size() != 11 ||
        !(kickOff.dibs[request.caster].role & spell.typeMask))
        return refuseCast(*p, request.spell, std::string(spell.name()) + " cannot be cast from that piece");
    const int32_t kinds = spellKindBitsFor(kickOff.dibs[request.target], side);
    // Every kind bit of the target must be allowed: kinds 0b0110 against teamMask 0b0100 gives
    // 0b0100, which is not 0b0110, so the cast is refused.
    if ((kinds & spell.teamMask) != kinds)
        return refuseCast(*p, request.spell, std::string(spell.name()) + " does not take that piece");
    if (!p->kickLimit.take(clock_.steady()))
        return;
    Cast c;
    c.castTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                           std::nextafter(m.lastClock, HUGE_VAL)});
    c.side = static_cast<uint32_t>(side);
    c.spell = request.spell;
    c.level = static_cast<uint32_t>(level);
    c.caster = request.caster;
    c.target = request.target;
    // As with mines, the budget is checked before it is charged, at the cast's own stamp.
    const CastRefusal budget = m.budget.check(book_, side, static_cast<int>(c.spell), level, c.castTime);
    if (budget != CastRefusal::none)
        return refuseCast(*p, request.spell, castRefusalText(budget));
    m.budget.charge(book_, side, static_cast<int>(c.spell), level, c.castTime);
    m.lastStamp = c.castTime;
    m.casts.push_back(c);
    if (m.sim)
        m.sim->castAt(c.castTime, side, static_cast<int>(c.spell), level, static_cast<int>(c.caster),
                      static_cast<int>(c.target));
    if (m.record) {
        m.record->cast(c.castTime, c.side, c.spell, c.level, c.caster, c.target);
        recorded(m);
    }
    sendMatch(m, SmsgCast(c).encode());
}

// First serves each record reader and drops it once its player is gone or no longer sending. Then,
// for each running match, it ticks the spectators and sends the match clock.
void Lobby::clockTick() {
    double now = clock_.now();
    for (auto it = recordReaders_.begin(); it != recordReaders_.end();) {
        Player* p = find(*it);
        if (p)
            recordTick(*p);
        it = p && p->recordSending ? std::next(it) : recordReaders_.erase(it);
    }
    for (const auto& entry : matches_) {
        LobbyMatch& m = *entry.second;
        if (!m.running)
            continue;
        spectatorsTick(m, now);
        // The clock never goes below 0, below an earlier clock or below the last stamp; kicks,
        // casts and mines stamped later must come after it.
        m.lastClock = std::max({0.0, now - m.start, m.lastClock, m.lastStamp});
        WorldPacket packet;
        // The clock packet is encoded at most once per match, and only when some player has a
        // link, is not rejoining and has EXT_MATCH_CLOCK.
        bool made = false;
        for (uint32_t who : {m.host, m.guest}) {
            Player* p = find(who);
            if (!p || !p->link || p->rejoining || !(p->extensions & EXT_MATCH_CLOCK))
                continue;
            if (!made)
                packet = SmsgMatchClock(MatchClock{m.lastClock}).encode();
            made = true;
            p->link->send(packet);
        }
    }
}

// Returns the match only when the sender holds the model, the payload is valid and the match is
// running; verdict gives the reason otherwise. otherHostMessage runs first, so a Violation wins
// over an invalid payload.
Lobby::LobbyMatch* Lobby::modelSender(uint32_t id, bool validPayload, HostVerdict& verdict) {
    verdict = otherHostMessage(id);
    Player* p = find(id);
    if (verdict == HostVerdict::Violation || !p || !p->match)
        return nullptr;
    if (!validPayload) {
        verdict = HostVerdict::Violation;
        return nullptr;
    }
    LobbyMatch& m = *p->match;
    // Handed over and in flight, or after the end.
    if (m.model != id || !m.running) {
        verdict = HostVerdict::Ignored;
        return nullptr;
    }
    return &m;
}

// Violation only for a player in a match who is neither the model nor the host; a host that handed
// the model over is ignored.
HostVerdict Lobby::otherHostMessage(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->match)
        return HostVerdict::Ignored; // after the end
    // The host that handed the model over may still have a report on its way.
    if (p->match->model != id)
        return p->match->host == id ? HostVerdict::Ignored : HostVerdict::Violation;
    return HostVerdict::Ignored;
}

// The report is checked against the server's run, but it is relayed whether or not it differs.
HostVerdict Lobby::collision(uint32_t id, bool afterChange, const CollisionPayload& payload) {
    HostVerdict v;
    LobbyMatch* sender = modelSender(id, payload.valid(), v);
    if (!sender)
        return v;
    LobbyMatch& m = *sender;
    checkReport(m, payload);
    ++stats_.corrections;
    sendMatch(m, afterChange ? SmsgCollisionAfterChange(payload).encode() : SmsgCollision(payload).encode());
    return HostVerdict::Relayed;
}

// Each piece is copied with spin 0 and relayed as is; unlike collision reports, it is not checked
// against the server's run.
HostVerdict Lobby::update(uint32_t id, const HostUpdate& payload) {
    HostVerdict v;
    LobbyMatch* sender = modelSender(id, payload.valid(), v);
    if (!sender)
        return v;
    LobbyMatch& m = *sender;
    PieceUpdates out;
    for (const HostPieceUpdate& u : payload.pieces) {
        PieceUpdate e;
        e.index = u.index;
        e.x = u.position.x;
        e.y = u.position.y;
        e.vx = u.velocity.x;
        e.vy = u.velocity.y;
        e.spin = 0.0;
        out.pieces.push_back(e);
    }
    ++stats_.corrections;
    sendMatch(m, SmsgUpdate(out).encode());
    return HostVerdict::Relayed;
}
