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

bool ClientPlay::sendKick(int piece, const MyVector3<double>& velocity) {
    if (phase_ != Phase::playing || !isOwnPiece(static_cast<uint32_t>(side()), static_cast<uint32_t>(piece)))
        return false;
    Vec2d v(velocity.x, velocity.y);
    if (!isFinite(v))
        return false;
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > maxKickLength) {
        v.x *= maxKickLength / length;
        v.y *= maxKickLength / length;
    }
    CmsgKick kick;
    kick.index = static_cast<uint32_t>(piece);
    kick.velocity = v;
    if (!kick.valid())
        return false;
    send(kick.encode());
    // Shown at once; the server's stamp replaces it when it comes back.
    if (sim_) {
        const double now = std::max(matchTime(), sim_->floor());
        const MatchEvent e = sim_->kickAt(now, piece, MyVector3<double>(v.x, v.y, 0.0));
        if (e.kind == MatchEvent::kick) {
            Predicted p;
            p.piece = piece;
            p.velocity = v;
            p.id = e.id;
            p.sentAt = now;
            predicted_.push_back(p);
        }
        sim_->takeEvents();
    }
    return true;
}

template <class F> void ClientPlay::corrected(F change) {
    const std::size_t n = sim_->world().dibs.size();
    std::vector<MyVector3<double>> before(n);
    // The own kick shown at once may have taken the match past the last pass.
    const double at = std::max(shownAt_, sim_->world().simTime);
    sim_->advanceTo(at);
    for (std::size_t i = 0; i < n; ++i)
        before[i] = sim_->world().dibs[i].mpos;
    const std::size_t goals = sim_->goals().size();
    change();
    sim_->advanceTo(at);
    sim_->takeEvents();
    if (sim_->world().simTime != at || sim_->goals().size() != goals)
        return; // a goal may jump; a future stamp is shown when its time comes
    double largest = 0.0;
    for (std::size_t i = 0; i < n && i < offsets_.size(); ++i) {
        const MyVector3<double> moved = before[i] - sim_->world().dibs[i].mpos;
        offsets_[i] += moved;
        if (moved.length() > 0.0)
            blendLeft_[i] = kBlendSeconds;
        largest = std::max(largest, moved.length());
    }
    if (largest > 1e-9) {
        ++corrections_;
        largestCorrection_ = std::max(largestCorrection_, largest);
        mainLog.write("Correction at %.3f s: pieces moved by up to %.2f units, blended in", at, largest);
    }
}

// The screen's world: the simulated match at the shown time, with what the
// last corrections moved still on its way.
void ClientPlay::show(double dt) {
    if (!sim_ || !match_)
        return;
    if (sim_->goals().size() != goalsSeen_) {
        goalsSeen_ = sim_->goals().size();
        for (MyVector3<double>& o : offsets_)
            o = MyVector3<double>();
    }
    World& out = match_->world();
    const std::vector<Piece>& in = sim_->world().dibs;
    const std::size_t n = std::min(out.dibs.size(), in.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool selected = out.dibs[i].selected;
        out.dibs[i] = in[i];
        out.dibs[i].selected = selected;
        if (i >= offsets_.size())
            continue;
        // Straight to the simulated place over what is left of the blend time.
        MyVector3<double>& o = offsets_[i];
        const double length = o.length();
        if (length > 0.0) {
            double step = blendLeft_[i] > dt ? length * dt / blendLeft_[i] : length;
            step = std::min(step, 0.9 * in[i].r);
            o = length - step <= 1e-9 ? MyVector3<double>() : o * ((length - step) / length);
            blendLeft_[i] = std::max(0.0, blendLeft_[i] - dt);
        }
        out.dibs[i].mpos += o;
    }
    out.mines = sim_->world().mines; // into the list the scene draws
    out.simTime = sim_->world().simTime;
}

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
    stamped_.push_back(m);
    corrected([&] {
        // The stamped kick replaces the oldest shown one like it.
        for (auto it = predicted_.begin(); it != predicted_.end(); ++it)
            if (it->piece == piece && it->velocity.x == m.velocity.x && it->velocity.y == m.velocity.y) {
                sim_->withdrawKick(it->id);
                predicted_.erase(it);
                break;
            }
        const MatchEvent e =
            sim_->kickAt(m.kickTime, piece, MyVector3<double>(m.velocity.x, m.velocity.y, 0.0));
        if (e.kind != MatchEvent::kick)
            mainLog.writeError(
                "%s, line %i\nKick of piece %d at %.6f s is older than the match kept (%.6f s); "
                "not played",
                __FILE__, __LINE__, piece, m.kickTime, sim_->floor());
    });
    listener_.onKick(m);
}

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
    if (watched_ && phase_ != Phase::playing) {
        if (watched_->ended())
            return; // a watch stopped here, still on its way
        if (!watched_->addCast(m)) {
            refuse("SMSG_CAST", "a bad cast, or one from before the clock of the watched match");
            stopWatching();
            return;
        }
        listener_.onCast(m);
        return;
    }
    if (phase_ != Phase::playing || !sim_) {
        refuse("SMSG_CAST", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_CAST", "bad side, spell, piece or numbers");
        return;
    }
    casts_.push_back(m);
    corrected([&] {
        const MatchEvent e =
            sim_->castAt(m.castTime, static_cast<int>(m.side), static_cast<int>(m.spell),
                         static_cast<int>(m.level), static_cast<int>(m.caster), static_cast<int>(m.target));
        if (e.kind != MatchEvent::cast)
            mainLog.writeError(
                "%s, line %i\nCast on piece %u at %.6f s is older than the match kept (%.6f s); "
                "not played",
                __FILE__, __LINE__, m.target, m.castTime, sim_->floor());
    });
    listener_.onCast(m);
}

bool ClientPlay::sendMine(double x, double y) {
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
    if (watched_ && phase_ != Phase::playing) {
        if (watched_->ended())
            return;
        if (!watched_->addMine(m)) {
            refuse("SMSG_MINE", "a bad mine, or one from before the clock of the watched match");
            stopWatching();
            return;
        }
        listener_.onMine(m);
        return;
    }
    if (phase_ != Phase::playing || !sim_) {
        refuse("SMSG_MINE", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_MINE", "bad side, level or numbers");
        return;
    }
    mines_.push_back(m);
    corrected([&] {
        const MatchEvent e = sim_->mineAt(m.mineTime, static_cast<int>(m.side), static_cast<int>(m.level),
                                          m.position.x, m.position.y);
        if (e.kind != MatchEvent::mine)
            mainLog.writeError(
                "%s, line %i\nMine at %.6f s is older than the match kept (%.6f s), or the spell "
                "file has no mines; not played",
                __FILE__, __LINE__, m.mineTime, sim_->floor());
    });
    listener_.onMine(m);
}

void ClientPlay::handle(const SmsgCastRefused& m) {
    if (!(using_ & EXT_SPELLS) || !m.valid()) {
        refuse("SMSG_CAST_REFUSED", "spells were not taken up, or the reason is too long");
        return;
    }
    std::string name = "spell " + std::to_string(m.spell);
    if (sim_ && m.spell < sim_->spellBook().size())
        name = sim_->spellBook()[m.spell]->name();
    mainLog.write("The server refused the cast of %s: %s", name.c_str(), m.reason.c_str());
    listener_.onCastRefused(name, m.reason);
}

void ClientPlay::handle(const SmsgMatchMagic& m) {
    if (!(using_ & EXT_SPELLS) || !m.valid() || phase_ != Phase::playing) {
        refuse("SMSG_MATCH_MAGIC", "spells were not taken up, no match is running, or levels out of range");
        return;
    }
    levels_ = m;
}

// Every player plays the match from the kicks. Where the server checks
// nothing, the host's reports decide: they are played in at their time.
bool ClientPlay::follow(const HostReport& report) {
    if (!followsReports() || !sim_)
        return false;
    bool ok = true;
    corrected([&] { ok = followReport(*sim_, report); });
    if (!ok)
        mainLog.writeError("%s, line %i\nHost's report at %.6f s is older than the match kept (%.6f s); "
                           "not followed",
                           __FILE__, __LINE__, report.time, sim_->floor());
    following_ = report;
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
    if (!readCollisionReport(p, afterChange, matchTime(), report, why)) {
        refuse(name, why);
        return;
    }
    follow(report);
    listener_.onCollision(p, afterChange);
    following_.reset();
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
    following_.reset();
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
    voided.time = voided.receivedAt = matchTime();
    voided.afterChange = true;
    follow(voided);
    const int side = m.present ? static_cast<int>(m.side) : 0;
    if (m.present) {
        hostScore_ = static_cast<int>(m.hostScore);
        guestScore_ = static_cast<int>(m.guestScore);
    } else if (sim_) {
        // A server that sends no score: the match's own count.
        hostScore_ = sim_->score1();
        guestScore_ = sim_->score2();
    }
    listener_.onGoal(side, hostScore_, guestScore_);
    following_.reset();
}

void ClientPlay::handle(const SmsgCapitulate&) {
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready)
        return;
    // The server relays only who gave up in this match: us when we asked.
    listener_.onCapitulated(gaveUp_);
}

void ClientPlay::handle(const SmsgEnd& m) {
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready) {
        refuse("SMSG_END", "no match is running");
        return;
    }
    if (m.present) {
        hostScore_ = static_cast<int>(m.hostScore);
        guestScore_ = static_cast<int>(m.guestScore);
    }
    MatchVerdict v;
    v.hostScore = hostScore_;
    v.guestScore = guestScore_;
    if (endReason_) {
        v.reason = endReason_->reason;
        v.winner = static_cast<int>(endReason_->winner);
    }
    backToLobby();
    listener_.onMatchOver(v);
}

void ClientPlay::backToLobby() {
    stopModel();
    phase_ = Phase::lobby;
    endReason_.reset();
    opponentAwayUntil_.reset();
    rebuild_.reset();
    rebuildKicks_.clear();
}

void ClientPlay::sendCapitulate() {
    if (phase_ == Phase::playing) {
        gaveUp_ = true;
        send(CmsgCapitulate().encode());
    } else if (phase_ == Phase::setUp || phase_ == Phase::ready)
        sendCancel();
}

void ClientPlay::tick() {
    if (!session_ && reconnecting_)
        tryReconnect();
    if (session_) {
        const auto now = std::chrono::steady_clock::now();
        if (!pinged_ || now - lastPing_ >= options_.pingEvery) {
            pinged_ = true;
            lastPing_ = now;
            sendPing();
        }
    }
    // The match goes on while the line is down, with the kicks known; the
    // rebuild brings those missed.
    if (phase_ != Phase::playing || !sim_ || !match_)
        return;
    const double t = matchTime();
    // Own kicks that never came back stamped are taken back.
    for (std::size_t i = 0; i < predicted_.size();) {
        if (t - predicted_[i].sentAt > options_.predictionLifetime) {
            const uint64_t id = predicted_[i].id;
            predicted_.erase(predicted_.begin() + static_cast<std::ptrdiff_t>(i));
            corrected([&] { sim_->withdrawKick(id); });
        } else {
            ++i;
        }
    }
    const double dt = t > shownAt_ ? t - shownAt_ : 0.0;
    if (t > shownAt_)
        shownAt_ = t;
    sim_->advanceTo(shownAt_);
    sim_->takeEvents();
    if (followsReports())
        sim_->commitUpTo(shownAt_ - kFollowedHistory);
    show(dt);
}

// The match from its start instant, start positions and the kicks so far:
// the clock, the screen's match and the played one.
void ClientPlay::beginPlay(uint64_t startMs, const std::vector<PiecePosition>& pieces,
                           const std::vector<Kick>& kicks) {
    if (options_.queryTime)
        session_->Clock().synchronise(startMs);
    else
        session_->Clock().setStart(startMs, clockOffset());
    clock_.follow(session_->Clock());
    opponentAwayUntil_.reset();

    World& kickOff = match_->kickOffWorld();
    for (const PiecePosition& p : pieces) {
        Piece& d = kickOff.dibs[p.index];
        d.setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    match_->start();
    sim_ = std::make_unique<Match>(kickOff, matchSetup());
    sim_->start();
    stamped_.clear();
    casts_.clear();
    mines_.clear();
    levels_ = MatchMagic();
    for (const Kick& k : kicks) {
        sim_->kickAt(k.kickTime, static_cast<int>(k.index),
                     MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
        stamped_.push_back(SmsgKick(k));
    }
    predicted_.clear();
    offsets_.assign(kickOff.dibs.size(), MyVector3<double>());
    blendLeft_.assign(kickOff.dibs.size(), 0.0);
    shownAt_ = std::max(0.0, matchTime());
    sim_->advanceTo(shownAt_);
    sim_->takeEvents();
    goalsSeen_ = sim_->goals().size();
    phase_ = Phase::playing;
    gaveUp_ = false;
}

MatchSetup ClientPlay::matchSetup() const {
    MatchSetup setup = networkSetup(options_.restitution);
    setup.magic = options_.magic;
    return setup;
}
