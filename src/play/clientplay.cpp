#include "play/clientplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/log.h"
#include "net/clientsession.h"
#include "net/extensions.h"
#include "net/timer.h"
#include "net/worldsocket.h"
#include "play/modelsession.h"
#include "play/watchedmatch.h"
#include "sim/spells/special.h"

namespace {

MatchSetup displaySetup(double restitution) {
    MatchSetup s;
    s.kind = MatchKind::display;
    s.restitution = restitution;
    s.friction = false;
    s.ai = false;
    return s;
}

} // namespace

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener, const Options& options)
    : session_(session), listener_(listener), options_(options) {}

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener)
    : ClientPlay(session, listener, Options()) {}

ClientPlay::~ClientPlay() {
    stopModel();
}

void ClientPlay::send(const WorldPacket& packet) {
    if (session_)
        session_->sendPacket(packet);
}

void ClientPlay::refuse(const char* opcode, const std::string& why) {
    mainLog.writeError("%s, line %i\n%s refused: %s", __FILE__, __LINE__, opcode, why.c_str());
    listener_.onRefused(opcode, why);
}

void ClientPlay::stopModel() {
    if (!model_ && !hostingSet_)
        return;
    if (session_ && session_->getSocket()) {
        session_->getSocket()->setModelSession(nullptr);
        session_->getSocket()->setHosting(false);
    }
    hostingSet_ = false;
    if (!model_)
        return;
    model_->stop();
    model_.reset();
}

std::shared_ptr<Player> ClientPlay::listed(uint32_t id) const {
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second;
}

std::shared_ptr<Player> ClientPlay::lookup(uint32_t id) const {
    if (std::shared_ptr<Player> p = listed(id))
        return p;
    auto it = elsewhere_.find(id);
    return it == elsewhere_.end() ? nullptr : it->second;
}

const Player* ClientPlay::player(uint32_t id) const {
    return lookup(id).get();
}

double ClientPlay::matchTime() const {
    // A new connection's clock is set only once the match is rebuilt.
    return session_ && !reconnecting_ ? session_->Clock().seconds() : clock_.seconds();
}

// ---------------------------------------------------------------------------
// login and lobby

void ClientPlay::handle(const SmsgAuthResponse& m) {
    if (me_ && resuming_ && m.id == me_->id) {
        // Back after a drop: the same player, the lobby as it is now.
        me_->values = m.values;
        authenticated_ = true;
        if (phase_ == Phase::connected) {
            phase_ = Phase::lobby;
        } else if (phase_ == Phase::setUp || phase_ == Phase::ready) {
            // A set-up ends with its line; only a running match waits for its
            // player. Back in the lobby now, before an invitation comes in
            // ahead of the token that says so.
            backToLobby();
            listener_.onSetUpCancelled();
        }
        // The token is spent; the server sends the next one once it has
        // stored it, which may be after a new match has begun.
        token_.clear();
        if (phase_ != Phase::playing) {
            // No match to rebuild: back now, so that a match set up before
            // the new token comes runs on this line's clock.
            resuming_ = false;
            reconnecting_ = false;
            tries_ = 0;
            listener_.onReconnected(false);
        }
        sendPlayersListRequest();
        return;
    }
    if (me_) {
        refuse("SMSG_AUTH_RESPONSE", "already logged in; the second response is ignored");
        return;
    }
    me_ = std::make_shared<Player>();
    me_->name = m.name;
    me_->id = m.id;
    me_->values = m.values;
    authenticated_ = true;
    phase_ = Phase::lobby;
    listener_.onAuthenticated(*me_);
    sendPlayersListRequest();
}

void ClientPlay::handle(const SmsgAuthRefuse& m) {
    if (resuming_) {
        // The way back is shut (token used, expired...): this line ends, and
        // with it the session, as a drop without the extension would.
        resuming_ = false;
        reconnecting_ = false;
        token_.clear();
        // The match went with the old line; this one's clock was never set,
        // so nothing may run on it.
        stopModel();
        phase_ = Phase::connected;
        authenticated_ = false;
        listener_.onAuthRefused(m.reason);
        sendExit();
        return;
    }
    authenticated_ = false;
    listener_.onAuthRefused(m.reason);
}

void ClientPlay::handle(const SmsgChat& m) {
    listener_.onChatLine(m.sender + ": " + m.text);
}

void ClientPlay::handle(const SmsgPlayersList& m) {
    listener_.onPlayersCleared();
    // Lines first, records after: the lines refer to the records.
    players_.clear();
    movingTo_.clear();
    for (const PlayerEntry& e : m.players) {
        if (me_ && e.id == me_->id) {
            players_[e.id] = me_;
            listener_.onPlayerAdded(*me_, e.name + " (you)");
            continue;
        }
        auto p = std::make_shared<Player>();
        p->id = e.id;
        p->name = e.name;
        players_[e.id] = p;
        listener_.onPlayerAdded(*p, e.name);
    }
    // Invitations of players no longer listed go with them.
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        if (!lookup(it->first)) {
            listener_.onInvitationRemoved(*it->second);
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
    listed_ = true;
    listener_.onPlayersListDone();
    std::set<uint32_t> early;
    early.swap(early_);
    for (uint32_t id : early) {
        SmsgInvited inv;
        inv.id = id;
        handle(inv);
    }
}

void ClientPlay::handle(const SmsgAddPlayer& m) {
    // One of another room came into ours: it is listed from now on.
    elsewhere_.erase(m.id);
    // A record already under this id goes with its line, so that no line is
    // left pointing at a deleted record.
    if (std::shared_ptr<Player> old = listed(m.id)) {
        if (old == me_) {
            refuse("SMSG_ADDPLAYER", "the local player's id");
            return;
        }
        listener_.onPlayerRemoved(*old);
    }
    auto p = std::make_shared<Player>();
    p->id = m.id;
    p->name = m.name;
    players_[m.id] = p;
    listener_.onPlayerAdded(*p, m.name);
    listener_.onChatLine("Player " + m.name + " is online");
}

void ClientPlay::handle(const SmsgRemovePlayer& m) {
    std::shared_ptr<Player> p = listed(m.id);
    if (!p || p == me_) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    auto moving = movingTo_.find(m.id);
    if (moving != movingTo_.end()) {
        // Gone to another room, not offline: still known, its invitation stands.
        listener_.onChatLine("Player " + p->name + " went to " + moving->second);
        movingTo_.erase(moving);
        listener_.onPlayerRemoved(*p);
        players_[m.id] = nullptr;
        elsewhere_[m.id] = p;
        return;
    }
    listener_.onChatLine("Player " + p->name + " is offline");
    auto inv = invitations_.find(m.id);
    if (inv != invitations_.end()) {
        listener_.onInvitationRemoved(*inv->second);
        invitations_.erase(inv);
    }
    invitationMaps_.erase(m.id);
    listener_.onPlayerRemoved(*p);
    players_[m.id] = nullptr;
}

void ClientPlay::handle(const SmsgInvited& m) {
    std::shared_ptr<Player> p = lookup(m.id);
    if (!p && !listed_) {
        // The server may invite us before our first players list arrives: the
        // invitation waits for the list that names its sender.
        early_.insert(m.id);
        return;
    }
    if (!p) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    if (invitations_.count(m.id))
        return; // one line per inviter
    invitations_[m.id] = p;
    listener_.onInvitationAdded(*p);
}

void ClientPlay::handle(const SmsgUninvited& m) {
    if (early_.erase(m.id))
        return;
    auto it = invitations_.find(m.id);
    if (it == invitations_.end()) {
        if (!lookup(m.id))
            mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    listener_.onInvitationRemoved(*it->second);
    invitations_.erase(it);
    invitationMaps_.erase(m.id);
}

// ---------------------------------------------------------------------------
// match set-up

void ClientPlay::handle(const SmsgAccepted& m) {
    if (phase_ != Phase::lobby) {
        refuse("SMSG_ACCEPTED", "not in the lobby");
        return;
    }
    World loaded;
    if (!loadTable(loaded)) {
        // The server has set the match up: let it go rather than leave the
        // opponent waiting for a ready that never comes.
        sendCancel();
        return;
    }
    // The server stopped the watch, if any, when the match was set up.
    watched_.reset();
    watchAsked_ = false;
    stopModel();
    sim_.reset();
    predicted_.clear();
    match_ = std::make_unique<Match>(loaded, displaySetup(options_.restitution));
    match_->start();
    host_ = m.hostFlag != 0;
    // The host's model starts with the match: until then the socket keeps
    // what is meant for it.
    if (host_ && session_ && session_->getSocket()) {
        session_->getSocket()->setHosting(true);
        hostingSet_ = true;
    }
    opponent_ = lookup(m.opponentId);
    hostScore_ = 0;
    guestScore_ = 0;
    // Side 1 owns the half where pieces 0-4 stand at the kick-off, by the
    // same rule as the server's.
    halves_.measure(loaded);
    // The match's spells start the player on side 1.
    match_->player()->side = side();
    phase_ = Phase::setUp;
    invitations_.clear();
    listener_.onMatchSetUp(host_, opponent_.get());
}

bool ClientPlay::loadTable(World& loaded) {
    // A chosen field and formation came right before (maps extension).
    matchMap_ = nextMap_;
    nextMap_.reset();
    if (matchMap_) {
        record::MapFiles files;
        const record::MapProblem problem = record::checkMap(options_.dataDir, *matchMap_, &files);
        std::string error;
        if (problem != record::MapProblem::none)
            error = "You cannot play this match: " + record::mapProblemText(problem, *matchMap_, "your game");
        else if (!record::loadMapWorld(files, loaded, error))
            error = "You cannot play this match: " + error;
        if (!error.empty()) {
            mainLog.writeError("%s, line %i\n%s", __FILE__, __LINE__, error.c_str());
            listener_.onMapRefused(error);
            listener_.onMatchSetUpFailed(error);
            return false;
        }
        return true;
    }
    if (!loaded.loadForm(options_.form.c_str())) {
        char text[512];
        std::snprintf(text, sizeof text, "%s, line %i\nError on loading table: %s", __FILE__, __LINE__,
                      options_.form.c_str());
        mainLog.writeError("%s", text);
        listener_.onMatchSetUpFailed(text);
        return false;
    }
    if (!loaded.loadArrangement(options_.arrangement.c_str())) {
        char text[512];
        std::snprintf(text, sizeof text, "%s, line %i\nError on loading dibs: %s", __FILE__, __LINE__,
                      options_.arrangement.c_str());
        mainLog.writeError("%s", text);
        listener_.onMatchSetUpFailed(text);
        return false;
    }
    if (loaded.dibs.size() != pieceCount) {
        listener_.onMatchSetUpFailed("The arrangement does not hold 11 pieces");
        return false;
    }
    return true;
}

bool ClientPlay::onOwnHalf(int piece, const MyVector3<double>& p) const {
    if (!match_ || piece < 0 || static_cast<std::size_t>(piece) >= match_->world().dibs.size())
        return false;
    const Piece& d = match_->world().dibs[static_cast<std::size_t>(piece)];
    return halves_.placement(side(), p.x, p.y, d.r) == Halves::Placement::ok;
}

bool ClientPlay::sendReady() {
    // Again after a refusal (the server says why in the chat).
    if ((phase_ != Phase::setUp && phase_ != Phase::ready) || !match_)
        return false;
    CmsgReady ready;
    const int first = host_ ? 0 : 5;
    for (int i = first; i < first + 5; ++i) {
        const MyVector3<double>& pos = match_->world().dibs[static_cast<std::size_t>(i)].mpos;
        if (!onOwnHalf(i, pos))
            return false;
        PiecePosition p;
        p.index = static_cast<uint32_t>(i);
        p.position = Vec2d(pos.x, pos.y);
        ready.pieces.push_back(p);
    }
    send(ready.encode());
    phase_ = Phase::ready;
    return true;
}

void ClientPlay::sendCancel() {
    send(CmsgCancel().encode());
}

void ClientPlay::handle(const SmsgCancel&) {
    if (phase_ != Phase::setUp && phase_ != Phase::ready)
        return; // nothing being set up: accepted and ignored
    backToLobby();
    listener_.onSetUpCancelled();
}

void ClientPlay::handle(const SmsgStart& m) {
    if (phase_ != Phase::setUp && phase_ != Phase::ready) {
        refuse("SMSG_START", "no match is being set up");
        return;
    }
    // Exactly the ten players' pieces, each once, finite and on the table.
    std::set<uint32_t> seen;
    bool ok = m.pieces.size() == 2 * piecesPerSide;
    for (const PiecePosition& p : m.pieces)
        ok = ok && p.index < 2 * piecesPerSide && seen.insert(p.index).second && isFinite(p.position);
    if (!ok) {
        refuse("SMSG_START", "not the ten players' pieces, each once with a finite position");
        return;
    }
    finalUpTo_.reset();
    beginPlay(m.startMs, m.pieces, {});
    if (host_)
        runModel();
    show(0.0);
    listener_.onMatchStarted();
}

// ---------------------------------------------------------------------------
// match traffic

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

void ClientPlay::handle(const SmsgDisconnect&) {
    if (canResume()) {
        connectionLost();
        return;
    }
    reconnecting_ = false;
    resuming_ = false;
    stopModel();
    phase_ = Phase::connected;
    authenticated_ = false;
    session_ = nullptr;
    listener_.onDisconnected();
}

// ---------------------------------------------------------------------------
// requests

void ClientPlay::sendAuth(const std::string& login, const std::string& password) {
    CmsgAuth auth;
    auth.login = login;
    auth.password = password;
    send(auth.encode());
}

void ClientPlay::sendPlayersListRequest() {
    send(CmsgPlayersList().encode());
}

void ClientPlay::sendChat(const std::string& text) {
    if (text.empty())
        return;
    CmsgChat chat;
    chat.text = text;
    send(chat.encode());
}

void ClientPlay::sendInvite(uint32_t playerId) {
    CmsgInvite invite;
    invite.playerId = playerId;
    send(invite.encode());
}

void ClientPlay::sendInviteAll() {
    send(CmsgInviteAll().encode());
}

bool ClientPlay::sendAccept(uint32_t inviterId, bool accept) {
    if (accept) {
        const record::MapProblem problem = invitationMapProblem(inviterId);
        if (problem != record::MapProblem::none) {
            // Never a wrong match: the inviter hears why, the player too.
            CmsgMapDecline d;
            d.inviterId = inviterId;
            d.reason = record::declineCode(problem);
            send(d.encode());
            const std::shared_ptr<Player> inviter = lookup(inviterId);
            const std::string text =
                "You cannot play " + (inviter ? inviter->name : std::string("that player")) +
                "'s match: " + record::mapProblemText(problem, invitationMaps_[inviterId], "your game");
            mainLog.write("%s", text.c_str());
            listener_.onMapRefused(text);
            return false;
        }
    }
    CmsgAccept a;
    a.inviterId = inviterId;
    a.flag = accept ? 1 : 0;
    send(a.encode());
    // Whatever comes of it, this player is not the host of that match.
    host_ = false;
    if (accept)
        opponent_ = lookup(inviterId);
    return true;
}

void ClientPlay::sendPing() {
    CmsgPing ping;
    ping.sendTime = static_cast<uint64_t>(fileTimeNow());
    ping.latency = session_ ? static_cast<uint32_t>(session_->getLatency()) : 0u;
    send(ping.encode());
}

void ClientPlay::sendExit() {
    exiting_ = true;
    stopModel();
    send(CmsgExit().encode());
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

// ---------------------------------------------------------------------------
// extensions (docs/protocol.md)

void ClientPlay::handle(const SmsgExtensions& m) {
    if (offerSeen_) {
        refuse("SMSG_EXTENSIONS", "a second offer on one connection");
        return;
    }
    offerSeen_ = true;
    if (!m.valid()) {
        refuse("SMSG_EXTENSIONS", "a malformed offer; no extension taken up");
        return;
    }
    if (!options_.extensions)
        return;
    // What both sides know, at the version this build speaks (the server
    // accepts any version up to the one it offers).
    CmsgExtensions take;
    uint32_t bits = 0;
    for (const ExtensionEntry& e : m.extensions)
        for (const KnownExtension& k : knownExtensions)
            if (e.name == k.name && e.version >= k.version) {
                take.extensions.push_back(ExtensionEntry{k.name, k.version});
                bits |= k.bit;
            }
    using_ = bits;
    send(take.encode());
    // Straight into the room asked for: the server gave one at login.
    if ((using_ & EXT_ROOMS) && !options_.room.empty())
        send(CmsgRoomChange(RoomName{options_.room}).encode());
    // A new connection (after a drop) knows no choice yet.
    if ((using_ & EXT_MAPS) && mapChoice_) {
        mapAsked_.push_back(*mapChoice_);
        send(CmsgMapChoice(*mapChoice_).encode());
    }
}

void ClientPlay::handle(const SmsgMatchClock& m) {
    if (!(using_ & EXT_MATCH_CLOCK)) {
        refuse("SMSG_MATCH_CLOCK", "the match clock was not taken up");
        return;
    }
    if (phase_ != Phase::playing || !m.valid()) {
        refuse("SMSG_MATCH_CLOCK", "no match is running, or a bad time");
        return;
    }
    if (!finalUpTo_ || m.time > *finalUpTo_)
        finalUpTo_ = m.time;
    // No kick before it can come: the history before it is let go, but for
    // what an own kick not yet stamped may still have to take back.
    if (sim_) {
        double keep = *finalUpTo_;
        for (const Predicted& p : predicted_)
            keep = std::min(keep, p.sentAt);
        sim_->commitUpTo(keep);
    }
    listener_.onMatchClock(*finalUpTo_);
}

void ClientPlay::handle(const SmsgEndReason& m) {
    if (!(using_ & EXT_END_REASON) || !m.valid()) {
        refuse("SMSG_END_REASON", "not taken up, or no such reason or side");
        return;
    }
    // Read by the SMSG_END that follows.
    endReason_ = m;
}

std::optional<double> ClientPlay::opponentAwayLeft() const {
    if (!opponentAwayUntil_)
        return std::nullopt;
    const double left =
        std::chrono::duration<double>(*opponentAwayUntil_ - std::chrono::steady_clock::now()).count();
    return std::max(0.0, left);
}

void ClientPlay::handle(const SmsgOpponentAway& m) {
    if (!(using_ & EXT_RESUME) || !m.valid() || phase_ != Phase::playing) {
        refuse("SMSG_OPPONENT_AWAY", "not taken up, no match running, or a bad wait");
        return;
    }
    opponentAwayUntil_ =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(m.graceLeft, 3600.0)));
    listener_.onOpponentAway(opponent_.get(), m.graceLeft);
}

void ClientPlay::handle(const SmsgOpponentBack&) {
    if (!(using_ & EXT_RESUME)) {
        refuse("SMSG_OPPONENT_BACK", "the resume extension was not taken up");
        return;
    }
    opponentAwayUntil_.reset();
    listener_.onOpponentBack(opponent_.get());
}

// ---------------------------------------------------------------------------
// getting back after a drop

bool ClientPlay::canResume() const {
    return options_.reconnect && (using_ & EXT_RESUME) && !token_.empty() && me_ && !exiting_;
}

void ClientPlay::handle(const SmsgResumeToken& m) {
    if (!(using_ & EXT_RESUME) || !m.valid()) {
        refuse("SMSG_RESUME_TOKEN", "not taken up, or not a token");
        return;
    }
    token_ = m.token;
    if (!resuming_)
        return;
    resuming_ = false;
    if (m.matchFollows)
        return; // back once the match is rebuilt (finishRebuild)
    reconnecting_ = false;
    tries_ = 0;
    if (phase_ == Phase::playing) {
        // It ended while we were away; the server told only those it reached.
        MatchVerdict v;
        v.hostScore = hostScore_;
        v.guestScore = guestScore_;
        backToLobby();
        listener_.onMatchOver(v);
    }
    listener_.onReconnected(false);
}

void ClientPlay::handle(const SmsgMatchResume& m) {
    if (!(using_ & EXT_RESUME) || !reconnecting_ || !m.valid()) {
        refuse("SMSG_MATCH_RESUME", "not coming back to a match, or bad start positions");
        return;
    }
    rebuild_ = m;
    rebuildKicks_.clear();
    if (m.kickCount == 0)
        finishRebuild();
}

void ClientPlay::handle(const SmsgMatchKicks& m) {
    if (!rebuild_ || !m.valid() || rebuildKicks_.size() + m.kicks.size() > rebuild_->kickCount) {
        refuse("SMSG_MATCH_KICKS", "no match being rebuilt, bad kicks or more than announced");
        rebuild_.reset();
        rebuildKicks_.clear();
        return;
    }
    rebuildKicks_.insert(rebuildKicks_.end(), m.kicks.begin(), m.kicks.end());
    if (rebuildKicks_.size() == rebuild_->kickCount)
        finishRebuild();
}

// The running match again from its start positions and every kick so far;
// the host's model replays them without reporting again what it reported
// before the drop.
void ClientPlay::finishRebuild() {
    const MatchResumeInfo info = *rebuild_;
    std::vector<Kick> kicks;
    kicks.swap(rebuildKicks_);
    rebuild_.reset();
    reconnecting_ = false;
    tries_ = 0;

    std::set<uint32_t> seen;
    bool ok = info.pieces.size() == 2 * piecesPerSide;
    for (const PiecePosition& p : info.pieces)
        ok = ok && p.index < 2 * piecesPerSide && seen.insert(p.index).second;
    World loaded;
    if (!ok || !loadTable(loaded)) {
        refuse("SMSG_MATCH_RESUME", "not the ten players' pieces, or the field would not load");
        backToLobby();
        listener_.onReconnected(false);
        return;
    }
    stopModel();
    match_ = std::make_unique<Match>(loaded, displaySetup(options_.restitution));
    host_ = MatchResumeInfo::sideOne(info.hostFlag);
    opponent_ = lookup(info.opponentId);
    hostScore_ = static_cast<int>(info.hostScore);
    guestScore_ = static_cast<int>(info.guestScore);
    halves_.measure(loaded);
    match_->player()->side = side();
    invitations_.clear();

    // The same match as before the drop, to the last bit: the kicks so far.
    beginPlay(info.startMs, info.pieces, kicks);
    if (MatchResumeInfo::runsModel(info.hostFlag))
        runModel();
    show(0.0);
    listener_.onMatchResumed();
    listener_.onReconnected(true);
}

void ClientPlay::connectionLost() {
    // The host's model ends with the line; it is rebuilt from the kick log.
    stopModel();
    session_ = nullptr;
    authenticated_ = false;
    offerSeen_ = false;
    resuming_ = false;
    rebuild_.reset();
    mapAsked_.clear(); // their answers went with the line
    rebuildKicks_.clear();
    opponentAwayUntil_.reset();
    endReason_.reset();
    pinged_ = false;
    reconnecting_ = true;
    // Tries count across drops until one gets back, so that a server that
    // takes the connection and drops it again cannot keep us trying forever.
    if (tries_ >= options_.reconnectDelays.size())
        return giveUp();
    nextTry_ = std::chrono::steady_clock::now() + options_.reconnectDelays[tries_];
    listener_.onConnectionLost();
}

void ClientPlay::tryReconnect() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTry_)
        return;
    ++tries_;
    ClientSession* s = options_.reconnect();
    if (!s) {
        if (tries_ >= options_.reconnectDelays.size())
            return giveUp();
        nextTry_ = now + options_.reconnectDelays[tries_];
        return;
    }
    session_ = s;
    s->setHandler(this);
    resuming_ = true;
    CmsgResume r;
    r.login = me_->name;
    r.token = token_;
    send(r.encode());
}

void ClientPlay::giveUp() {
    reconnecting_ = false;
    resuming_ = false;
    token_.clear();
    stopModel();
    phase_ = Phase::connected;
    authenticated_ = false;
    listener_.onDisconnected();
}

void ClientPlay::dropConnection() {
    if (session_ && session_->getSocket())
        session_->getSocket()->cut();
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

// The match's model on this player, taking over from where the match is:
// what happened before now was reported by whoever ran it; goals the server
// has not counted yet are still to come.
MatchSetup ClientPlay::matchSetup() const {
    MatchSetup setup = networkSetup(options_.restitution);
    setup.magic = options_.magic;
    return setup;
}

void ClientPlay::runModel() {
    model_ = std::make_unique<ModelSession>(session_->getSocket(), sim_->kickOff(), matchSetup());
    model_->Clock().follow(session_->Clock());
    model_->preload(stamped_, casts_, mines_, matchTime(),
                    static_cast<std::size_t>(hostScore_ + guestScore_));
    model_->startThread();
    if (session_->getSocket()) {
        // The socket holds the live kicks that came after the log (it saw the
        // rebuild start or the handover); they follow the log into the model.
        session_->getSocket()->setHosting(true);
        hostingSet_ = true;
        session_->getSocket()->setModelSession(model_.get());
    }
}

void ClientPlay::handle(const SmsgTakeModel& m) {
    if (!(using_ & EXT_HANDOVER) || !m.valid() || phase_ != Phase::playing || !sim_ || model_) {
        refuse("SMSG_TAKE_MODEL", "not taken up, no match running here, or the model runs here already");
        return;
    }
    hostScore_ = static_cast<int>(m.hostScore);
    guestScore_ = static_cast<int>(m.guestScore);
    mainLog.write("The opponent's line dropped: this game runs the match's model from %.3f s", matchTime());
    runModel();
    listener_.onModelTaken();
}

// ---------------------------------------------------------------------------
// spectating and records (docs/protocol.md)

bool ClientPlay::sendMatchesRequest() {
    if (!(using_ & EXT_SPECTATE) || !session_)
        return false;
    send(CmsgMatches().encode());
    return true;
}

bool ClientPlay::sendWatch(uint32_t matchId) {
    if (!(using_ & EXT_SPECTATE) || !session_ || phase_ != Phase::lobby)
        return false;
    watched_.reset();
    watchAsked_ = true;
    send(CmsgWatch(WatchRequest{matchId}).encode());
    return true;
}

void ClientPlay::stopWatching() {
    // Also while the start is still on its way: the server holds the watch already.
    if (watchAsked_ && (!watched_ || !watched_->ended()))
        send(CmsgWatchStop().encode());
    watchAsked_ = false;
    watched_.reset();
}

bool ClientPlay::sendRecordRequest() {
    if (!(using_ & EXT_RECORDS) || !session_ || recordAsked_)
        return false;
    recordAsked_ = true;
    record_.clear();
    send(CmsgRecord().encode());
    return true;
}

bool ClientPlay::sendRecordRequest(const std::string& name) {
    CmsgRecordOf ask;
    ask.name = name;
    if (!(using_ & EXT_RECORDS) || !(using_ & EXT_RATINGS) || !session_ || recordAsked_ || !ask.valid())
        return false;
    recordAsked_ = true;
    record_.clear();
    send(ask.encode());
    return true;
}

bool ClientPlay::sendRankingRequest(RankingWhich which, double rating, uint32_t id, uint32_t count) {
    if (!(using_ & EXT_RATINGS) || !session_)
        return false;
    RankingRequest r;
    r.which = static_cast<uint32_t>(which);
    r.rating = rating;
    r.id = id;
    r.count = count;
    if (!r.valid())
        return false;
    send(CmsgRanking(r).encode());
    return true;
}

bool ClientPlay::sendHistoryRequest() {
    if (!(using_ & EXT_RATINGS) || !session_)
        return false;
    send(CmsgHistory().encode());
    return true;
}

void ClientPlay::handle(const SmsgMatchRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_MATCH_RATINGS", "ratings were not taken up, or not two sound ratings");
        return;
    }
    for (const PlayerRating& r : m.players) {
        for (const std::shared_ptr<Player>& p : {lookup(r.id), me_}) {
            if (!p || p->id != r.id)
                continue;
            p->rated = true;
            p->rating = r.rating;
            p->deviation = r.deviation;
        }
    }
    listener_.onMatchRatings(m.players);
}

void ClientPlay::handle(const SmsgLobbyRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_LOBBY_RATINGS", "ratings were not taken up, or a rating out of range");
        return;
    }
    for (const LobbyRating& r : m.players) {
        for (const std::shared_ptr<Player>& p : {lookup(r.id), me_}) {
            if (!p || p->id != r.id)
                continue;
            p->rated = true;
            p->rating = r.rating;
            p->deviation = r.deviation;
        }
    }
    listener_.onRatingsChanged();
}

void ClientPlay::handle(const SmsgRanking& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_RANKING", "ratings were not taken up, or a bad page");
        return;
    }
    listener_.onRanking(m);
}

void ClientPlay::handle(const SmsgHistory& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_HISTORY", "ratings were not taken up, or a bad list");
        return;
    }
    listener_.onHistory(m);
}

void ClientPlay::handle(const SmsgMatches& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid()) {
        refuse("SMSG_MATCHES", "not taken up, or a malformed list");
        return;
    }
    running_ = m.matches;
    listener_.onRunningMatches();
}

void ClientPlay::handle(const SmsgWatchStart& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid() || !watchAsked_ || watched_ || phase_ != Phase::lobby) {
        refuse("SMSG_WATCH_START", "no watch asked for, or a bad start");
        return;
    }
    World loaded;
    if (!loadTable(loaded))
        return;
    watched_ = std::make_unique<WatchedMatch>(loaded, m, matchSetup());
    if (!watched_->ok()) {
        refuse("SMSG_WATCH_START", "the physics engine could not be set up");
        stopWatching();
        return;
    }
    // Match time as the players have it, so that the delay shows.
    if (options_.queryTime)
        session_->Clock().synchronise(m.startMs);
    else
        session_->Clock().setStart(m.startMs, clockOffset());
    clock_.follow(session_->Clock());
    listener_.onWatchStarted();
}

void ClientPlay::handle(const SmsgWatchKicks& m) {
    if (!watched_ || watched_->ended())
        return; // a watch stopped here, still on its way
    if (!m.valid() || !watched_->addKicks(m.kicks)) {
        refuse("SMSG_WATCH_KICKS", "bad kicks, or out of order");
        stopWatching();
    }
}

void ClientPlay::handle(const SmsgWatchClock& m) {
    if (!watched_ || watched_->ended())
        return;
    if (!watched_->setClock(m)) {
        refuse("SMSG_WATCH_CLOCK", "a bad time, or one that goes back");
        stopWatching();
        return;
    }
    listener_.onWatchClock(m.time);
}

void ClientPlay::handle(const SmsgWatchEnd& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid()) {
        refuse("SMSG_WATCH_END", "not taken up, or a bad end");
        return;
    }
    if (m.reason == 0) {
        // The answer to a stop of our own is no news.
        if (!watchAsked_)
            return;
        watchAsked_ = false;
        watched_.reset();
        listener_.onWatchEnded(m);
        return;
    }
    if (!watched_ || watched_->ended())
        return;
    watched_->end(m);
    listener_.onWatchEnded(m);
}

void ClientPlay::handle(const SmsgRecordPart& m) {
    if (!(using_ & EXT_RECORDS) || !recordAsked_) {
        refuse("SMSG_RECORD_PART", "no record asked for");
        return;
    }
    // Parts come in order, all of one total.
    if (!m.valid() || m.offset != record_.size() || (!record_.empty() && recordTotal_ != m.total)) {
        refuse("SMSG_RECORD_PART", "a part out of order or of another size");
        recordAsked_ = false;
        record_.clear();
        listener_.onRecordReceived({});
        return;
    }
    if (record_.empty()) {
        recordTotal_ = m.total;
        record_.reserve(m.total);
    }
    record_.insert(record_.end(), m.bytes.begin(), m.bytes.end());
    if (record_.size() < m.total)
        return;
    recordAsked_ = false;
    std::vector<uint8_t> done;
    done.swap(record_);
    listener_.onRecordReceived(done);
}

// ---------------------------------------------------------------------------
// maps: the host's choice of field and formation

bool ClientPlay::sendMapChoice(const std::string& field, const std::string& formation, std::string& error) {
    if (!(using_ & EXT_MAPS)) {
        error = "the server cannot set up matches on another field";
        return false;
    }
    MapChoice choice;
    if (!record::describeMap(options_.dataDir, field, formation, choice, error))
        return false;
    // The server answers in order; a few at most are on their way.
    if (mapAsked_.size() >= kMaxMapChoicesAsked) {
        error = "the server has not answered the last choices yet";
        return false;
    }
    mapAsked_.push_back(choice);
    send(CmsgMapChoice(choice).encode());
    return true;
}

void ClientPlay::handle(const SmsgMapAnswer& m) {
    if (!(using_ & EXT_MAPS) || !m.valid() || mapAsked_.empty()) {
        refuse("SMSG_MAP_ANSWER", "maps not taken up, no choice asked for, or a malformed answer");
        return;
    }
    const MapChoice asked = mapAsked_.front();
    mapAsked_.pop_front();
    if (m.accepted) {
        if (asked.field == "default" && asked.formation == "default")
            mapChoice_.reset();
        else
            mapChoice_ = asked;
    }
    listener_.onMapAnswer(m.accepted != 0, m.text);
}

void ClientPlay::handle(const SmsgInvitedMap& m) {
    if (!(using_ & EXT_MAPS) || !m.valid()) {
        refuse("SMSG_INVITED_MAP", "maps not taken up, or a bad field or formation");
        return;
    }
    // The invitation itself follows; its line shows the choice. One per
    // player the lobby knows (or may know soon): a server cannot grow it.
    if (!lookup(m.inviterId) && (listed_ || invitationMaps_.size() >= kMaxEarlyInvitationMaps)) {
        refuse("SMSG_INVITED_MAP", "an inviter the lobby does not know");
        return;
    }
    invitationMaps_[m.inviterId] = m.map;
}

void ClientPlay::handle(const SmsgMatchMap& m) {
    if (!(using_ & EXT_MAPS) || !m.valid()) {
        refuse("SMSG_MATCH_MAP", "maps not taken up, or a bad field or formation");
        return;
    }
    nextMap_ = m;
}

const MapChoice* ClientPlay::invitationMap(uint32_t inviterId) const {
    auto it = invitationMaps_.find(inviterId);
    return it == invitationMaps_.end() ? nullptr : &it->second;
}

record::MapProblem ClientPlay::invitationMapProblem(uint32_t inviterId) const {
    const MapChoice* map = invitationMap(inviterId);
    return map ? record::checkMap(options_.dataDir, *map) : record::MapProblem::none;
}

// ---------------------------------------------------------------------------
// rooms

bool ClientPlay::sendRoomsRequest() {
    if (!(using_ & EXT_ROOMS) || !session_)
        return false;
    send(CmsgRooms().encode());
    return true;
}

bool ClientPlay::sendRoomChange(const std::string& name) {
    if (!(using_ & EXT_ROOMS) || !session_ || !validRoomName(name))
        return false;
    send(CmsgRoomChange(RoomName{name}).encode());
    return true;
}

bool ClientPlay::sendInviteByName(const std::string& name) {
    if (!(using_ & EXT_ROOMS) || !session_ || name.empty() || name.size() > 24)
        return false;
    send(CmsgInviteName(PlayerName{name}).encode());
    return true;
}

void ClientPlay::handle(const SmsgRoom& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOM", "rooms not taken up, or a bad room name");
        return;
    }
    room_ = m.name;
    online_ = m.online;
    listener_.onRoom(room_, online_);
}

void ClientPlay::handle(const SmsgRooms& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOMS", "rooms not taken up, or a bad list");
        return;
    }
    listener_.onRooms(m);
}

void ClientPlay::handle(const SmsgRoomRefused& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOM_REFUSED", "rooms not taken up, or a bad refusal");
        return;
    }
    listener_.onRoomRefused(m.name, m.reason);
}

void ClientPlay::handle(const SmsgPlayerElsewhere& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid() || (me_ && m.id == me_->id)) {
        refuse("SMSG_PLAYER_ELSEWHERE", "rooms not taken up, a bad entry or the local player");
        return;
    }
    if (listed(m.id)) {
        // Leaving our room for that one: its SMSG_REMOVEPLAYER follows.
        if (movingTo_.size() < kMaxElsewhere)
            movingTo_[m.id] = m.room;
        return;
    }
    if (elsewhere_.size() >= kMaxElsewhere) {
        // Keep the ones an invitation or the match still needs.
        for (auto it = elsewhere_.begin(); it != elsewhere_.end();)
            it = invitations_.count(it->first) || it->second == opponent_ ? std::next(it)
                                                                          : elsewhere_.erase(it);
    }
    auto p = std::make_shared<Player>();
    p->id = m.id;
    p->name = m.name;
    elsewhere_[m.id] = p;
    listener_.onPlayerElsewhere(*p, m.room);
}

// ---------------------------------------------------------------------------
// community

bool ClientPlay::sendBlock(const std::string& name, bool block) {
    if (!communityOn() || !session_ || name.empty() || name.size() > 24)
        return false;
    send(CmsgBlock(BlockRequest{name, static_cast<uint8_t>(block ? 1 : 0)}).encode());
    return true;
}

bool ClientPlay::sendReport(const std::string& name, const std::string& reason) {
    if (!communityOn() || !session_ || name.empty() || name.size() > 24 || reason.empty() ||
        reason.size() > maxReportReason)
        return false;
    send(CmsgReport(ReportRequest{name, reason}).encode());
    return true;
}

bool ClientPlay::sendPasswordChange(const std::string& oldPassword, const std::string& newPassword) {
    if (!communityOn() || !session_ || oldPassword.empty() || oldPassword.size() > 128 ||
        newPassword.empty() || newPassword.size() > 128)
        return false;
    send(CmsgPassword(PasswordChange{oldPassword, newPassword}).encode());
    return true;
}

bool ClientPlay::sendDeleteAccount(const std::string& password) {
    if (!communityOn() || !session_ || password.empty() || password.size() > 128)
        return false;
    send(CmsgDeleteAccount(AccountDeletion{password}).encode());
    return true;
}

void ClientPlay::handle(const SmsgBlocks& m) {
    if (!communityOn() || !m.valid()) {
        refuse("SMSG_BLOCKS", "community not taken up, or a bad list");
        return;
    }
    listener_.onBlocks(m.names);
}

void ClientPlay::handle(const SmsgCommunity& m) {
    const bool known = m.request == CMSG_BLOCK || m.request == CMSG_REPORT || m.request == CMSG_PASSWORD ||
                       m.request == CMSG_DELETE_ACCOUNT;
    if (!communityOn() || !m.valid() || !known) {
        refuse("SMSG_COMMUNITY", "community not taken up, or a bad answer");
        return;
    }
    listener_.onCommunityAnswer(m.request, m.done == 1, m.text);
}
