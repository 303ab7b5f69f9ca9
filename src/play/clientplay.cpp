#include "play/clientplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/core/log.h"
#include "net/clientsession.h"
#include "net/timer.h"
#include "net/worldsocket.h"
#include "play/modelsession.h"
#include "sim/Magic/Special.h"

namespace {

MatchSetup displaySetup(double restitution)
{
    MatchSetup s;
    s.kind = MatchKind::display;
    s.restitution = restitution;
    s.friction = false;
    s.ai = false;
    return s;
}

std::vector<MatchFollower::PieceState> statesOf(const CollisionPayload& p)
{
    std::vector<MatchFollower::PieceState> out;
    for (const CollisionPiece& c : p.pieces) {
        MatchFollower::PieceState s;
        s.index = static_cast<int>(c.index);
        s.pos = MyVector3<double>(c.first.x, c.first.y, 0.0);
        s.vel = MyVector3<double>(c.second.x, c.second.y, 0.0);
        out.push_back(s);
    }
    return out;
}

} // namespace

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener, const Options& options)
    : session_(session), listener_(listener), options_(options)
{
}

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener) : ClientPlay(session, listener, Options()) {}

ClientPlay::~ClientPlay() { stopModel(); }

void ClientPlay::send(const WorldPacket& packet)
{
    if (session_)
        session_->SendPacket(packet);
}

void ClientPlay::refuse(const char* opcode, const std::string& why)
{
    mainLog.writeError("%s, line %i\n%s refused: %s", __FILE__, __LINE__, opcode, why.c_str());
    listener_.onRefused(opcode, why);
}

void ClientPlay::stopModel()
{
    if (!model_ && !hostingSet_)
        return;
    if (session_ && session_->GetSocket()) {
        session_->GetSocket()->SetModelSession(nullptr);
        session_->GetSocket()->SetHosting(false);
    }
    hostingSet_ = false;
    if (!model_)
        return;
    model_->Stop();
    model_.reset();
}

std::shared_ptr<Player> ClientPlay::lookup(uint32_t id) const
{
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second;
}

const Player* ClientPlay::player(uint32_t id) const { return lookup(id).get(); }

double ClientPlay::matchTime() const { return session_ ? session_->Clock().Seconds() : 0.0; }

// ---------------------------------------------------------------------------
// login and lobby

void ClientPlay::Handle(const SmsgAuthResponse& m)
{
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
    SendPlayersListRequest();
}

void ClientPlay::Handle(const SmsgAuthRefuse& m)
{
    authenticated_ = false;
    listener_.onAuthRefused(m.reason);
}

void ClientPlay::Handle(const SmsgChat& m) { listener_.onChatLine(m.sender + ": " + m.text); }

void ClientPlay::Handle(const SmsgPlayersList& m)
{
    listener_.onPlayersCleared();
    // Lines first, records after: the lines refer to the records.
    players_.clear();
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
        Handle(inv);
    }
}

void ClientPlay::Handle(const SmsgAddPlayer& m)
{
    // A record already under this id goes with its line, so that no line is
    // left pointing at a deleted record.
    if (std::shared_ptr<Player> old = lookup(m.id)) {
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

void ClientPlay::Handle(const SmsgRemovePlayer& m)
{
    std::shared_ptr<Player> p = lookup(m.id);
    if (!p || p == me_) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    listener_.onChatLine("Player " + p->name + " is offline");
    auto inv = invitations_.find(m.id);
    if (inv != invitations_.end()) {
        listener_.onInvitationRemoved(*inv->second);
        invitations_.erase(inv);
    }
    listener_.onPlayerRemoved(*p);
    players_[m.id] = nullptr;
}

void ClientPlay::Handle(const SmsgInvited& m)
{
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

void ClientPlay::Handle(const SmsgUninvited& m)
{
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
}

// ---------------------------------------------------------------------------
// match set-up

void ClientPlay::Handle(const SmsgAccepted& m)
{
    if (phase_ != Phase::lobby) {
        refuse("SMSG_ACCEPTED", "not in the lobby");
        return;
    }
    __world loaded;
    if (!loaded.loadForm(options_.form.c_str())) {
        char text[512];
        std::snprintf(text, sizeof text, "%s, line %i\nError on loading table: %s", __FILE__, __LINE__,
                      options_.form.c_str());
        mainLog.writeError("%s", text);
        listener_.onMatchSetUpFailed(text);
        return;
    }
    if (!loaded.loadArrangement(options_.arrangement.c_str())) {
        char text[512];
        std::snprintf(text, sizeof text, "%s, line %i\nError on loading dibs: %s", __FILE__, __LINE__,
                      options_.arrangement.c_str());
        mainLog.writeError("%s", text);
        listener_.onMatchSetUpFailed(text);
        return;
    }
    if (loaded.dibs.size() != pieceCount) {
        listener_.onMatchSetUpFailed("The arrangement does not hold 11 pieces");
        return;
    }
    stopModel();
    follower_.reset();
    match_ = std::make_unique<Match>(loaded, displaySetup(options_.restitution));
    match_->start();
    host_ = m.hostFlag != 0;
    // The host's model starts with the match: until then the socket keeps
    // what is meant for it.
    if (host_ && session_ && session_->GetSocket()) {
        session_->GetSocket()->SetHosting(true);
        hostingSet_ = true;
    }
    opponent_ = lookup(m.opponentId);
    hostScore_ = 0;
    guestScore_ = 0;
    // Side 1 owns the half where pieces 0-4 stand at the kick-off.
    double y = 0.0;
    for (int i = 0; i < 5; ++i)
        y += loaded.dibs[static_cast<std::size_t>(i)].mpos.y;
    lowerHalfIsSide1_ = y / 5.0 < 0.5 * static_cast<double>(loaded.table.height);
    // The spells read at the match's creation set the side to 1.
    playerState.side = side();
    phase_ = Phase::setUp;
    invitations_.clear();
    listener_.onMatchSetUp(host_, opponent_.get());
}

bool ClientPlay::onOwnHalf(int piece, const MyVector3<double>& p) const
{
    if (!match_ || piece < 0 || static_cast<std::size_t>(piece) >= match_->world().dibs.size())
        return false;
    const __world& w = match_->world();
    const __dib& d = w.dibs[static_cast<std::size_t>(piece)];
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    double minX = 0, minY = 0, maxX = w.table.width, maxY = w.table.height;
    if (!w.table.points.empty()) {
        minX = maxX = w.table.points[0].x;
        minY = maxY = w.table.points[0].y;
        for (const __point& pt : w.table.points) {
            minX = std::min(minX, pt.x);
            maxX = std::max(maxX, pt.x);
            minY = std::min(minY, pt.y);
            maxY = std::max(maxY, pt.y);
        }
    }
    if (p.x - d.r < minX || p.x + d.r > maxX || p.y - d.r < minY || p.y + d.r > maxY)
        return false;
    const double mid = 0.5 * static_cast<double>(w.table.height);
    const bool lower = p.y < mid;
    return (side() == 1) == (lower == lowerHalfIsSide1_);
}

bool ClientPlay::SendReady()
{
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

void ClientPlay::SendCancel() { send(CmsgCancel().encode()); }

void ClientPlay::Handle(const SmsgCancel&)
{
    if (phase_ != Phase::setUp && phase_ != Phase::ready)
        return; // nothing being set up: accepted and ignored
    backToLobby();
    listener_.onSetUpCancelled();
}

void ClientPlay::Handle(const SmsgStart& m)
{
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
    if (options_.queryTime)
        session_->Clock().Synchronise(m.startMs);
    else
        session_->Clock().SetStart(m.startMs, clockOffset());

    __world& kickOff = match_->kickOffWorld();
    for (const PiecePosition& p : m.pieces) {
        __dib& d = kickOff.dibs[p.index];
        d.setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    match_->start();
    follower_ = std::make_unique<MatchFollower>(kickOff);
    if (host_) {
        model_ = std::make_unique<ModelSession>(session_->GetSocket(), kickOff, options_.restitution);
        model_->Clock().Follow(session_->Clock());
        model_->StartThread();
        if (session_->GetSocket())
            session_->GetSocket()->SetModelSession(model_.get());
    }
    phase_ = Phase::playing;
    gaveUp_ = false;
    follower_->stateAt(matchTime(), match_->world());
    listener_.onMatchStarted();
}

// ---------------------------------------------------------------------------
// match traffic

bool ClientPlay::SendKick(int piece, const MyVector3<double>& velocity)
{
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
    return true;
}

void ClientPlay::Handle(const SmsgKick& m)
{
    if (phase_ != Phase::playing) {
        refuse("SMSG_KICK", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_KICK", "bad piece index or numbers");
        return;
    }
    follower_->kick(m.kickTime, static_cast<int>(m.index), MyVector3<double>(m.velocity.x, m.velocity.y, 0.0));
    listener_.onKick(m);
}

void ClientPlay::applyReport(const CollisionPayload& p, bool afterChange)
{
    const char* name = afterChange ? "SMSG_COLLISION_AFTER_CHANGE" : "SMSG_COLLISION";
    if (phase_ != Phase::playing) {
        refuse(name, "no match is running");
        return;
    }
    if (!p.valid()) {
        refuse(name, "more than two pieces, a bad piece index or numbers");
        return;
    }
    follower_->report(p.time, afterChange, statesOf(p));
    listener_.onCollision(p, afterChange);
}

void ClientPlay::Handle(const SmsgCollisionAfterChange& m) { applyReport(m, true); }
void ClientPlay::Handle(const SmsgCollision& m) { applyReport(m, false); }

void ClientPlay::Handle(const SmsgUpdate& m)
{
    if (phase_ != Phase::playing) {
        refuse("SMSG_UPDATE", "no match is running");
        return;
    }
    if (!m.valid()) {
        refuse("SMSG_UPDATE", "bad piece index or numbers");
        return;
    }
    std::vector<MatchFollower::PieceState> states;
    for (const PieceUpdate& u : m.pieces) {
        MatchFollower::PieceState s;
        s.index = static_cast<int>(u.index);
        s.pos = MyVector3<double>(u.x, u.y, 0.0);
        s.vel = MyVector3<double>(u.vx, u.vy, 0.0);
        s.spin = u.spin;
        states.push_back(s);
    }
    follower_->update(states);
    listener_.onUpdate(m);
}

void ClientPlay::Handle(const SmsgGoal& m)
{
    if (phase_ != Phase::playing) {
        refuse("SMSG_GOAL", "no match is running");
        return;
    }
    if (m.present && !isSide(m.side)) {
        refuse("SMSG_GOAL", "no such side");
        return;
    }
    const int side = m.present ? static_cast<int>(m.side) : 0;
    follower_->goal(side);
    if (m.present) {
        hostScore_ = static_cast<int>(m.hostScore);
        guestScore_ = static_cast<int>(m.guestScore);
    }
    listener_.onGoal(side, hostScore_, guestScore_);
}

void ClientPlay::Handle(const SmsgCapitulate&)
{
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready)
        return;
    // The server relays only who gave up in this match: us when we asked.
    listener_.onCapitulated(gaveUp_);
}

void ClientPlay::Handle(const SmsgEnd& m)
{
    if (phase_ != Phase::playing && phase_ != Phase::setUp && phase_ != Phase::ready) {
        refuse("SMSG_END", "no match is running");
        return;
    }
    if (m.present) {
        hostScore_ = static_cast<int>(m.hostScore);
        guestScore_ = static_cast<int>(m.guestScore);
    }
    backToLobby();
    listener_.onMatchEnded(hostScore_, guestScore_);
}

void ClientPlay::backToLobby()
{
    stopModel();
    phase_ = Phase::lobby;
}

void ClientPlay::SendCapitulate()
{
    if (phase_ == Phase::playing) {
        gaveUp_ = true;
        send(CmsgCapitulate().encode());
    }
    else if (phase_ == Phase::setUp || phase_ == Phase::ready)
        SendCancel();
}

void ClientPlay::Handle(const SmsgDisconnect&)
{
    stopModel();
    phase_ = Phase::connected;
    authenticated_ = false;
    session_ = nullptr;
    listener_.onDisconnected();
}

// ---------------------------------------------------------------------------
// requests

void ClientPlay::SendAuth(const std::string& login, const std::string& password)
{
    CmsgAuth auth;
    auth.login = login;
    auth.password = password;
    send(auth.encode());
}

void ClientPlay::SendPlayersListRequest() { send(CmsgPlayersList().encode()); }

void ClientPlay::SendChat(const std::string& text)
{
    if (text.empty())
        return;
    CmsgChat chat;
    chat.text = text;
    send(chat.encode());
}

void ClientPlay::SendInvite(uint32_t playerId)
{
    CmsgInvite invite;
    invite.playerId = playerId;
    send(invite.encode());
}

void ClientPlay::SendInviteAll() { send(CmsgInviteAll().encode()); }

void ClientPlay::SendAccept(uint32_t inviterId, bool accept)
{
    CmsgAccept a;
    a.inviterId = inviterId;
    a.flag = accept ? 1 : 0;
    send(a.encode());
    // Whatever comes of it, this player is not the host of that match.
    host_ = false;
    if (accept)
        opponent_ = lookup(inviterId);
}

void ClientPlay::SendPing()
{
    CmsgPing ping;
    ping.sendTime = static_cast<uint64_t>(fileTimeNow());
    ping.latency = session_ ? static_cast<uint32_t>(session_->GetLatency()) : 0u;
    send(ping.encode());
}

void ClientPlay::SendExit()
{
    stopModel();
    send(CmsgExit().encode());
}

void ClientPlay::Tick()
{
    if (!session_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!pinged_ || now - lastPing_ >= options_.pingEvery) {
        pinged_ = true;
        lastPing_ = now;
        SendPing();
    }
    if (phase_ == Phase::playing && follower_ && match_)
        follower_->stateAt(matchTime(), match_->world());
}
