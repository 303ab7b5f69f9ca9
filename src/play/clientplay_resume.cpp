// ClientPlay: getting back after a drop (resume extension), the opponent's
// drop, and the host's model, which this player may take over.
#include "play/clientplay.h"

#include <algorithm>
#include <set>

#include "base/log.h"
#include "net/clientsession.h"
#include "net/worldsocket.h"
#include "play/modelsession.h"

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
    // A set-up now is a new one: the old one ended when the login came back.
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
    match_ = std::make_unique<Match>(loaded, displaySetup());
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

// ---------------------------------------------------------------------------
// the host's model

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

// The match's model on this player, taking over from where the match is:
// what happened before now was reported by whoever ran it; goals the server
// has not counted yet are still to come.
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
