// ClientPlay: the running match. Own kicks are shown at once and taken
// back or replaced by the server's stamps; every change of the kick log is
// blended into what the screen shows.
#include "play/clientplay.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "net/clientsession.h"
#include "play/watchedmatch.h"
#include "sim/spells/special.h"

// Refused outside a running match, for a piece not on the local side, or for a non-finite
// velocity. An over-long velocity keeps its direction and is scaled down to maxKickLength. The
// kick is sent first and then played into the simulated match at once, so the screen does not wait
// for the server.
bool ClientPlay::sendKick(int piece, const MyVector3<double>& velocity) {
    if (phase_ != Phase::playing || !isOwnPiece(static_cast<uint32_t>(side()), static_cast<uint32_t>(piece)))
        return false;
    Vec2d v(velocity.x, velocity.y);
    if (!isFinite(v))
        return false;
    // Worked example: v = (6, 8) gives length 10; with maxKickLength 5 both parts are multiplied
    // by 0.5, giving (3, 4).
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > maxKickLength) {
        v.x *= maxKickLength / length;
        v.y *= maxKickLength / length;
    }
    CmsgKick kick;
    kick.index = static_cast<uint32_t>(piece);
    kick.velocity = v;
    // Checked after the scaling, so only the kick's own rules on index and numbers can still
    // refuse it here.
    if (!kick.valid())
        return false;
    send(kick.encode());
    // Shown at once; the server's stamp replaces it when it comes back.
    if (traffic_.sim) {
        // The kick is never placed before sim->floor(), the oldest time the match keeps; older
        // times make kickAt return a non-kick event, as the handlers' log messages below show.
        const double now = std::max(matchTime(), traffic_.sim->floor());
        const MatchEvent e = traffic_.sim->kickAt(now, piece, MyVector3<double>(v.x, v.y, 0.0));
        // Only a kick that was really played is recorded with its event id, so that the server's
        // stamp or the lifetime check in tick can withdraw exactly that kick.
        if (e.kind == MatchEvent::kick) {
            MatchTraffic::Predicted p;
            p.piece = piece;
            p.velocity = v;
            p.id = e.id;
            p.sentAt = now;
            traffic_.predicted.push_back(p);
        }
        // The events gathered by this prediction are taken here and not passed on, as in corrected
        // and tick.
        traffic_.sim->takeEvents();
    }
    return true;
}

// Turns any change to the simulated match into offsets that show blends away. Positions are read
// at the shown time, change runs, the match is played to the same time again, and old minus new is
// added to each piece's offset. The screen therefore first draws a piece where it was. Example: a
// piece at (10, 0) that the change puts at (12, 0) gets offset (-2, 0), so it is still drawn at 10
// and slides to 12.
template <class F> void ClientPlay::corrected(F change) {
    const std::size_t n = traffic_.sim->world().dibs.size();
    std::vector<MyVector3<double>> before(n);
    // The own kick shown at once may have taken the match past the last pass.
    const double at = std::max(traffic_.shownAt, traffic_.sim->world().simTime);
    traffic_.sim->advanceTo(at);
    for (std::size_t i = 0; i < n; ++i)
        before[i] = traffic_.sim->world().dibs[i].mpos;
    // The goal count before the change tells whether the change added or removed a goal.
    const std::size_t goals = traffic_.sim->goals().size();
    change();
    traffic_.sim->advanceTo(at);
    traffic_.sim->takeEvents();
    // In that case no offsets are added, and the pieces show the new state directly.
    if (traffic_.sim->world().simTime != at || traffic_.sim->goals().size() != goals)
        return; // a goal may jump; a future stamp is shown when its time comes
    double largest = 0.0;
    // Bounded by offsets too; beginPlay sizes offsets to the kick-off piece count.
    for (std::size_t i = 0; i < n && i < traffic_.offsets.size(); ++i) {
        const MyVector3<double> moved = before[i] - traffic_.sim->world().dibs[i].mpos;
        traffic_.offsets[i] += moved;
        // Any moved piece starts the full blend time again, even if it was in the middle of an
        // earlier blend.
        if (moved.length() > 0.0)
            traffic_.blendLeft[i] = kBlendSeconds;
        largest = std::max(largest, moved.length());
    }
    // The threshold keeps rounding-sized moves out of the count and the log.
    if (largest > 1e-9) {
        ++traffic_.corrections;
        traffic_.largestCorrection = std::max(traffic_.largestCorrection, largest);
        mainLog.write("Correction at %.3f s: pieces moved by up to %.2f units, blended in", at, largest);
    }
}

// The screen's world: the simulated match at the shown time, with what the
// last corrections moved still on its way.
void ClientPlay::show(double dt) {
    // Needs both the simulated match and the screen's match; beginPlay sets up both.
    if (!traffic_.sim || !setup_.match)
        return;
    // After a new goal the offsets are dropped, so the pieces appear at once where the simulated
    // match has them instead of sliding in from before the goal.
    if (traffic_.sim->goals().size() != traffic_.goalsSeen) {
        traffic_.goalsSeen = traffic_.sim->goals().size();
        for (MyVector3<double>& o : traffic_.offsets)
            o = MyVector3<double>();
    }
    World& out = setup_.match->world();
    const std::vector<Piece>& in = traffic_.sim->world().dibs;
    const std::size_t n = std::min(out.dibs.size(), in.size());
    for (std::size_t i = 0; i < n; ++i) {
        // selected belongs to the screen's copy and must survive the copy from the simulated
        // piece.
        const bool selected = out.dibs[i].selected;
        out.dibs[i] = in[i];
        out.dibs[i].selected = selected;
        if (i >= traffic_.offsets.size())
            continue;
        // Straight to the simulated place over what is left of the blend time.
        MyVector3<double>& o = traffic_.offsets[i];
        const double length = o.length();
        if (length > 0.0) {
            // The offset shrinks in proportion, so it reaches zero just as the blend time runs
            // out. Example: length 2, blendLeft 0.5, dt 0.1 gives a step of 0.4. If dt covers the
            // rest of the blend time, the whole offset goes.
            double step = traffic_.blendLeft[i] > dt ? length * dt / traffic_.blendLeft[i] : length;
            // Capped at 0.9 * in[i].r per frame, so a large correction takes several frames even
            // after its blend time has run out.
            step = std::min(step, 0.9 * in[i].r);
            // Below 1e-9 the offset is set exactly to zero, so the length > 0 test stops the
            // blend.
            o = length - step <= 1e-9 ? MyVector3<double>() : o * ((length - step) / length);
            traffic_.blendLeft[i] = std::max(0.0, traffic_.blendLeft[i] - dt);
        }
        out.dibs[i].mpos += o;
    }
    out.mines = traffic_.sim->world().mines; // into the list the scene draws
    out.simTime = traffic_.sim->world().simTime;
}

// Stamped kicks go into traffic_.stamped even if the match cannot play them, because runModel
// hands that log to the model.
void ClientPlay::handle(const SmsgKick& m) {
    if (phase_ != Phase::playing) {
        refuse("SMSG_KICK", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_KICK", "bad piece index or numbers");
        return;
    }
    const int piece = static_cast<int>(m.index);
    traffic_.stamped.push_back(m);
    corrected([&] {
        // The stamped kick replaces the oldest shown one like it.
        for (auto it = traffic_.predicted.begin(); it != traffic_.predicted.end(); ++it)
            if (it->piece == piece && it->velocity.x == m.velocity.x && it->velocity.y == m.velocity.y) {
                traffic_.sim->withdrawKick(it->id);
                traffic_.predicted.erase(it);
                break;
            }
        const MatchEvent e =
            traffic_.sim->kickAt(m.kickTime, piece, MyVector3<double>(m.velocity.x, m.velocity.y, 0.0));
        if (e.kind != MatchEvent::kick)
            mainLog.writeError(
                "%s, line %i\nKick of piece %d at %.6f s is older than the match kept (%.6f s); "
                "not played",
                __FILE__, __LINE__, piece, m.kickTime, traffic_.sim->floor());
    });
    // The listener hears of the kick whether or not the simulated match could play it.
    listener_.onKick(m);
}

// Spells need the offer on this connection to have been seen, the spells extension, and a caster
// on the local side.
bool ClientPlay::sendCast(int spell, int caster, int target) {
    // Extensions belong to a connection: a new one has spells only once the
    // offer on it has been answered.
    if (phase_ != Phase::playing || !offerSeen_ || !(using_ & EXT_SPELLS) ||
        !isOwnPiece(static_cast<uint32_t>(side()), static_cast<uint32_t>(caster)))
        return false;
    CmsgCast cast;
    cast.spell = static_cast<uint32_t>(spell);
    cast.caster = static_cast<uint32_t>(caster);
    cast.target = static_cast<uint32_t>(target);
    // Negative spell or target values are refused before valid(): cast to uint32_t, -1 would
    // become 4294967295.
    if (spell < 0 || target < 0 || !cast.valid())
        return false;
    send(cast.encode());
    return true;
}

void ClientPlay::handle(const SmsgCast& m) {
    if (!(using_ & EXT_SPELLS)) {
        refuse("SMSG_CAST", "spells were not taken up");
        return;
    }
    // While a match is only watched, casts belong to that match. A bad one ends the watch.
    if (watch_.watched && phase_ != Phase::playing) {
        if (watch_.watched->ended())
            return; // a watch stopped here, still on its way
        if (!watch_.watched->addCast(m)) {
            refuse("SMSG_CAST", "a bad cast, or one from before the clock of the watched match");
            stopWatching();
            return;
        }
        listener_.onCast(m);
        return;
    }
    if (phase_ != Phase::playing || !traffic_.sim) {
        refuse("SMSG_CAST", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_CAST", "bad side, spell, piece or numbers");
        return;
    }
    // Kept for runModel, which preloads the model with every cast seen.
    traffic_.casts.push_back(m);
    corrected([&] {
        const MatchEvent e = traffic_.sim->castAt(m.castTime, static_cast<int>(m.side),
                                                  static_cast<int>(m.spell), static_cast<int>(m.level),
                                                  static_cast<int>(m.caster), static_cast<int>(m.target));
        if (e.kind != MatchEvent::cast)
            mainLog.writeError(
                "%s, line %i\nCast on piece %u at %.6f s is older than the match kept (%.6f s); "
                "not played",
                __FILE__, __LINE__, m.target, m.castTime, traffic_.sim->floor());
    });
    listener_.onCast(m);
}

bool ClientPlay::sendMine(double x, double y) {
    // Mines need both the spells and the mines extension.
    if (phase_ != Phase::playing || !offerSeen_ || !(using_ & EXT_SPELLS) || !(using_ & EXT_MINES))
        return false;
    CmsgMine mine;
    mine.position = Vec2d(x, y);
    if (!mine.valid())
        return false;
    send(mine.encode());
    return true;
}

void ClientPlay::handle(const SmsgMine& m) {
    if (!(using_ & EXT_MINES)) {
        refuse("SMSG_MINE", "mines were not taken up");
        return;
    }
    if (watch_.watched && phase_ != Phase::playing) {
        if (watch_.watched->ended())
            return;
        if (!watch_.watched->addMine(m)) {
            refuse("SMSG_MINE", "a bad mine, or one from before the clock of the watched match");
            stopWatching();
            return;
        }
        listener_.onMine(m);
        return;
    }
    if (phase_ != Phase::playing || !traffic_.sim) {
        refuse("SMSG_MINE", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_MINE", "bad side, level or numbers");
        return;
    }
    // Kept for runModel's preload, like stamped kicks and casts.
    traffic_.mines.push_back(m);
    corrected([&] {
        const MatchEvent e = traffic_.sim->mineAt(m.mineTime, static_cast<int>(m.side),
                                                  static_cast<int>(m.level), m.position.x, m.position.y);
        if (e.kind != MatchEvent::mine)
            mainLog.writeError(
                "%s, line %i\nMine at %.6f s is older than the match kept (%.6f s), or the spell "
                "file has no mines; not played",
                __FILE__, __LINE__, m.mineTime, traffic_.sim->floor());
    });
    listener_.onMine(m);
}

void ClientPlay::handle(const SmsgCastRefused& m) {
    if (!(using_ & EXT_SPELLS) || !m.valid()) {
        refuse("SMSG_CAST_REFUSED", "spells were not taken up, or the reason is too long");
        return;
    }
    std::string name = "spell " + std::to_string(m.spell);
    // A name from the spell book is used only if the index is in range. Example: spell 7 with a
    // five-entry book is logged as "spell 7".
    if (traffic_.sim && m.spell < traffic_.sim->spellBook().size())
        name = traffic_.sim->spellBook()[m.spell]->name();
    mainLog.write("The server refused the cast of %s: %s", name.c_str(), m.reason.c_str());
    listener_.onCastRefused(name, m.reason);
}

void ClientPlay::handle(const SmsgMatchMagic& m) {
    if (!(using_ & EXT_SPELLS) || !m.valid() || phase_ != Phase::playing) {
        refuse("SMSG_MATCH_MAGIC", "spells were not taken up, no match is running, or levels out of range");
        return;
    }
    traffic_.levels = m;
}

// Every player plays the match from the kicks. Where the server checks
// nothing, the host's reports decide: they are played in at their time.
bool ClientPlay::follow(const HostReport& report) {
    // Returns false only when reports are not followed or there is no simulated match. A report
    // too old to play still returns true, after the error is logged.
    if (!followsReports() || !traffic_.sim)
        return false;
    bool ok = true;
    corrected([&] { ok = followReport(*traffic_.sim, report); });
    if (!ok)
        mainLog.writeError("%s, line %i\nHost's report at %.6f s is older than the match kept (%.6f s); "
                           "not followed",
                           __FILE__, __LINE__, report.time, traffic_.sim->floor());
    // following holds the report only while the listener runs; each caller resets it after its
    // listener call.
    traffic_.following = report;
    return true;
}

void ClientPlay::applyReport(const CollisionPayload& p, bool afterChange) {
    const char* name = afterChange ? "SMSG_COLLISION_AFTER_CHANGE" : "SMSG_COLLISION";
    if (phase_ != Phase::playing) {
        refuse(name, "no match is running");
        return;
    }
    HostReport report;
    std::string why;
    // The report is read and checked against the current match time; why carries the reason for a
    // refusal.
    if (!readCollisionReport(p, afterChange, matchTime(), report, why)) {
        refuse(name, why);
        return;
    }
    // The result is not used here: a collision is passed to the listener even when reports are not
    // followed.
    follow(report);
    listener_.onCollision(p, afterChange);
    traffic_.following.reset();
}

void ClientPlay::handle(const SmsgCollisionAfterChange& m) {
    applyReport(m, true);
}

void ClientPlay::handle(const SmsgCollision& m) {
    applyReport(m, false);
}

void ClientPlay::handle(const SmsgUpdate& m) {
    if (phase_ != Phase::playing) {
        refuse("SMSG_UPDATE", "no match is running");
        return;
    }
    HostReport report;
    std::string why;
    if (!readUpdateReport(m, matchTime(), report, why)) {
        refuse("SMSG_UPDATE", why);
        return;
    }
    // Unless reports are followed it is ignored: pieces set at no stated
    // moment cannot be played alike by both players (our hosts never send it).
    if (!follow(report))
        mainLog.writeWarning("%s, line %i\nSMSG_UPDATE ignored: a network match follows its kicks alone",
                             __FILE__, __LINE__);
    listener_.onUpdate(m);
    traffic_.following.reset();
}

void ClientPlay::handle(const SmsgGoal& m) {
    if (phase_ != Phase::playing) {
        refuse("SMSG_GOAL", "no match is running");
        return;
    }
    if (m.present && !isSide(m.side)) {
        refuse("SMSG_GOAL", "no such side");
        return;
    }
    // The field went back to the kick-off in the match itself, at the moment
    // the ball crossed the end; the server's word gives the score. What the
    // host foretold for after it is void.
    HostReport voided;
    // An empty report at the current time that starts after a change voids whatever the host
    // reported for later times.
    voided.time = voided.receivedAt = matchTime();
    voided.afterChange = true;
    follow(voided);
    // Side 0 stands for a goal message without a side.
    const int side = m.present ? static_cast<int>(m.side) : 0;
    if (m.present) {
        setup_.hostScore = static_cast<int>(m.hostScore);
        setup_.guestScore = static_cast<int>(m.guestScore);
    } else if (traffic_.sim) {
        // A server that sends no score: the match's own count.
        setup_.hostScore = traffic_.sim->score1();
        setup_.guestScore = traffic_.sim->score2();
    }
    listener_.onGoal(side, setup_.hostScore, setup_.guestScore);
    traffic_.following.reset();
}

// Outside a match this message is dropped without a refusal.
void ClientPlay::handle(const SmsgCapitulate&) {
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready)
        return;
    // The server relays only who gave up in this match: us when we asked.
    listener_.onCapitulated(traffic_.gaveUp);
}

void ClientPlay::handle(const SmsgEnd& m) {
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready) {
        refuse("SMSG_END", "no match is running");
        return;
    }
    // Without scores in the message, the last known scores stand. Reason and winner are filled in
    // only if an end reason arrived earlier.
    if (m.present) {
        setup_.hostScore = static_cast<int>(m.hostScore);
        setup_.guestScore = static_cast<int>(m.guestScore);
    }
    MatchVerdict v;
    v.hostScore = setup_.hostScore;
    v.guestScore = setup_.guestScore;
    if (traffic_.endReason) {
        v.reason = traffic_.endReason->reason;
        v.winner = static_cast<int>(traffic_.endReason->winner);
    }
    // The phase is back to lobby before the listener hears the verdict.
    backToLobby();
    listener_.onMatchOver(v);
}

void ClientPlay::backToLobby() {
    stopModel();
    phase_ = Phase::lobby;
    traffic_.endReason.reset();
    resume_.opponentAwayUntil.reset();
    resume_.rebuild.reset();
    resume_.rebuildKicks.clear();
}

// During play, gaveUp marks the coming SmsgCapitulate as this player's. Before play starts, giving
// up means cancelling the setup.
void ClientPlay::sendCapitulate() {
    if (phase_ == Phase::playing) {
        traffic_.gaveUp = true;
        send(CmsgCapitulate().encode());
    } else if (phase_ == Phase::setUp || phase_ == Phase::ready)
        sendCancel();
}

void ClientPlay::tick() {
    if (!session_ && resume_.reconnecting)
        tryReconnect();
    if (session_) {
        const auto now = std::chrono::steady_clock::now();
        // The first ping goes out as soon as there is a session; after that one goes out every
        // pingEvery.
        if (!pinged_ || now - lastPing_ >= options_.pingEvery) {
            pinged_ = true;
            lastPing_ = now;
            sendPing();
        }
    }
    // The match goes on while the line is down, with the kicks known; the
    // rebuild brings those missed.
    if (phase_ != Phase::playing || !traffic_.sim || !setup_.match)
        return;
    const double t = matchTime();
    // Own kicks that never came back stamped are taken back.
    for (std::size_t i = 0; i < traffic_.predicted.size();) {
        if (t - traffic_.predicted[i].sentAt > options_.predictionLifetime) {
            const uint64_t id = traffic_.predicted[i].id;
            traffic_.predicted.erase(traffic_.predicted.begin() + static_cast<std::ptrdiff_t>(i));
            // Withdrawn through corrected, so the piece that the lost kick had moved slides back
            // instead of jumping.
            corrected([&] { traffic_.sim->withdrawKick(id); });
        } else {
            ++i;
        }
    }
    // shownAt never goes back. If the clock stood still or went back, dt is 0 and the blend does
    // not advance.
    const double dt = t > traffic_.shownAt ? t - traffic_.shownAt : 0.0;
    if (t > traffic_.shownAt)
        traffic_.shownAt = t;
    traffic_.sim->advanceTo(traffic_.shownAt);
    traffic_.sim->takeEvents();
    if (followsReports())
        traffic_.sim->commitUpTo(traffic_.shownAt - kFollowedHistory);
    show(dt);
}

// The match from its start instant, start positions and the kicks so far:
// the clock, the screen's match and the played one.
void ClientPlay::beginPlay(uint64_t startMs, const std::vector<PiecePosition>& pieces,
                           const std::vector<Kick>& kicks) {
    // With queryTime the session clock is synchronised from the start instant; otherwise it starts
    // from startMs with clockOffset().
    if (options_.queryTime)
        session_->Clock().synchronise(startMs);
    else
        session_->Clock().setStart(startMs, clockOffset());
    resume_.clock.follow(session_->Clock());
    resume_.opponentAwayUntil.reset();

    World& kickOff = setup_.match->kickOffWorld();
    // The server's start positions replace the kick-off places, at rest. p.index is used directly
    // as an index into the kick-off pieces.
    for (const PiecePosition& p : pieces) {
        Piece& d = kickOff.dibs[p.index];
        d.setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    setup_.match->start();
    // Built after the kick-off positions are set, so the simulated match and the screen's match
    // start from the same places.
    traffic_.sim = std::make_unique<Match>(kickOff, matchSetup());
    traffic_.sim->start();
    traffic_.stamped.clear();
    traffic_.casts.clear();
    traffic_.mines.clear();
    traffic_.levels = MatchMagic();
    // Kicks already made are played in and also logged as stamps, so a later runModel replays them
    // too.
    for (const Kick& k : kicks) {
        traffic_.sim->kickAt(k.kickTime, static_cast<int>(k.index),
                             MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
        traffic_.stamped.push_back(SmsgKick(k));
    }
    traffic_.predicted.clear();
    // One offset and one blend time per kick-off piece, all starting at zero.
    traffic_.offsets.assign(kickOff.dibs.size(), MyVector3<double>());
    traffic_.blendLeft.assign(kickOff.dibs.size(), 0.0);
    // A start instant still in the future makes matchTime negative, and the match is shown at its
    // kick-off.
    traffic_.shownAt = std::max(0.0, matchTime());
    traffic_.sim->advanceTo(traffic_.shownAt);
    traffic_.sim->takeEvents();
    // The goals already in the replayed kicks become the baseline, so show does not clear offsets
    // on its first call.
    traffic_.goalsSeen = traffic_.sim->goals().size();
    phase_ = Phase::playing;
    traffic_.gaveUp = false;
}

MatchSetup ClientPlay::matchSetup() const {
    // The same setup serves the simulated match and the model that runModel starts.
    MatchSetup setup = networkSetup(options_.restitution);
    setup.magic = options_.magic;
    return setup;
}
