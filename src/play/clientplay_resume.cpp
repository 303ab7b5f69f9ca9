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
    resume_.reconnecting = false;
    resume_.resuming = false;
    stopModel();
    phase_ = Phase::connected;
    lobby_.authenticated = false;
    session_ = nullptr;
    listener_.onDisconnected();
}

std::optional<double> ClientPlay::opponentAwayLeft() const {
    if (!resume_.opponentAwayUntil)
        return std::nullopt;
    const double left =
        std::chrono::duration<double>(*resume_.opponentAwayUntil - std::chrono::steady_clock::now()).count();
    return std::max(0.0, left);
}

void ClientPlay::handle(const SmsgOpponentAway& m) {
    if (!(using_ & EXT_RESUME) || !m.valid() || phase_ != Phase::playing) {
        refuse("SMSG_OPPONENT_AWAY", "not taken up, no match running, or a bad wait");
        return;
    }
    resume_.opponentAwayUntil =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(m.graceLeft, 3600.0)));
    listener_.onOpponentAway(setup_.opponent.get(), m.graceLeft);
}

void ClientPlay::handle(const SmsgOpponentBack&) {
    if (!(using_ & EXT_RESUME)) {
        refuse("SMSG_OPPONENT_BACK", "the resume extension was not taken up");
        return;
    }
    resume_.opponentAwayUntil.reset();
    listener_.onOpponentBack(setup_.opponent.get());
}

bool ClientPlay::canResume() const {
    return options_.reconnect && (using_ & EXT_RESUME) && !resume_.token.empty() && lobby_.me &&
           !resume_.exiting;
}

void ClientPlay::handle(const SmsgResumeToken& m) {
    if (!(using_ & EXT_RESUME) || !m.valid()) {
        refuse("SMSG_RESUME_TOKEN", "not taken up, or not a token");
        return;
    }
    resume_.token = m.token;
    if (!resume_.resuming)
        return;
    resume_.resuming = false;
    if (m.matchFollows)
        return; // back once the match is rebuilt (finishRebuild)
    resume_.reconnecting = false;
    resume_.tries = 0;
    if (phase_ == Phase::playing) {
        // It ended while we were away; the server told only those it reached.
        MatchVerdict v;
        v.hostScore = setup_.hostScore;
        v.guestScore = setup_.guestScore;
        backToLobby();
        listener_.onMatchOver(v);
    }
    listener_.onReconnected(false);
}

void ClientPlay::handle(const SmsgMatchResume& m) {
    if (!(using_ & EXT_RESUME) || !resume_.reconnecting || !m.valid()) {
        refuse("SMSG_MATCH_RESUME", "not coming back to a match, or bad start positions");
        return;
    }
    resume_.rebuild = m;
    resume_.rebuildKicks.clear();
    if (m.kickCount == 0)
        finishRebuild();
}

void ClientPlay::handle(const SmsgMatchKicks& m) {
    if (!resume_.rebuild || !m.valid() ||
        resume_.rebuildKicks.size() + m.kicks.size() > resume_.rebuild->kickCount) {
        refuse("SMSG_MATCH_KICKS", "no match being rebuilt, bad kicks or more than announced");
        resume_.rebuild.reset();
        resume_.rebuildKicks.clear();
        return;
    }
    resume_.rebuildKicks.insert(resume_.rebuildKicks.end(), m.kicks.begin(), m.kicks.end());
    if (resume_.rebuildKicks.size() == resume_.rebuild->kickCount)
        finishRebuild();
}

// The running match again from its start positions and every kick so far;
// the host's model replays them without reporting again what it reported
// before the drop.
void ClientPlay::finishRebuild() {
    const MatchResumeInfo info = *resume_.rebuild;
    std::vector<Kick> kicks;
    kicks.swap(resume_.rebuildKicks);
    resume_.rebuild.reset();
    resume_.reconnecting = false;
    resume_.tries = 0;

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
    setup_.match = std::make_unique<Match>(loaded, displaySetup());
    setup_.host = MatchResumeInfo::sideOne(info.hostFlag);
    setup_.opponent = lookup(info.opponentId);
    setup_.hostScore = static_cast<int>(info.hostScore);
    setup_.guestScore = static_cast<int>(info.guestScore);
    setup_.halves.measure(loaded);
    setup_.match->player()->side = side();
    lobby_.invitations.clear();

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
    lobby_.authenticated = false;
    offerSeen_ = false;
    resume_.resuming = false;
    resume_.rebuild.reset();
    maps_.asked.clear(); // their answers went with the line
    resume_.rebuildKicks.clear();
    resume_.opponentAwayUntil.reset();
    traffic_.endReason.reset();
    pinged_ = false;
    resume_.reconnecting = true;
    // Tries count across drops until one gets back, so that a server that
    // takes the connection and drops it again cannot keep us trying forever.
    if (resume_.tries >= options_.reconnectDelays.size())
        return giveUp();
    resume_.nextTry = std::chrono::steady_clock::now() + options_.reconnectDelays[resume_.tries];
    listener_.onConnectionLost();
}

void ClientPlay::tryReconnect() {
    const auto now = std::chrono::steady_clock::now();
    if (now < resume_.nextTry)
        return;
    ++resume_.tries;
    ClientSession* s = options_.reconnect();
    if (!s) {
        if (resume_.tries >= options_.reconnectDelays.size())
            return giveUp();
        resume_.nextTry = now + options_.reconnectDelays[resume_.tries];
        return;
    }
    session_ = s;
    s->setHandler(this);
    resume_.resuming = true;
    CmsgResume r;
    r.login = lobby_.me->name;
    r.token = resume_.token;
    send(r.encode());
}

void ClientPlay::giveUp() {
    resume_.reconnecting = false;
    resume_.resuming = false;
    resume_.token.clear();
    stopModel();
    phase_ = Phase::connected;
    lobby_.authenticated = false;
    listener_.onDisconnected();
}

void ClientPlay::dropConnection() {
    if (session_ && session_->getSocket())
        session_->getSocket()->cut();
}

// ---------------------------------------------------------------------------
// the host's model

void ClientPlay::stopModel() {
    if (!resume_.model && !resume_.hostingSet)
        return;
    if (session_ && session_->getSocket()) {
        session_->getSocket()->setModelSession(nullptr);
        session_->getSocket()->setHosting(false);
    }
    resume_.hostingSet = false;
    if (!resume_.model)
        return;
    resume_.model->stop();
    resume_.model.reset();
}

// The match's model on this player, taking over from where the match is:
// what happened before now was reported by whoever ran it; goals the server
// has not counted yet are still to come.
void ClientPlay::runModel() {
    resume_.model =
        std::make_unique<ModelSession>(session_->getSocket(), traffic_.sim->kickOff(), matchSetup());
    resume_.model->Clock().follow(session_->Clock());
    resume_.model->preload(traffic_.stamped, traffic_.casts, traffic_.mines, matchTime(),
                           static_cast<std::size_t>(setup_.hostScore + setup_.guestScore));
    resume_.model->startThread();
    if (session_->getSocket()) {
        // The socket holds the live kicks that came after the log (it saw the
        // rebuild start or the handover); they follow the log into the model.
        session_->getSocket()->setHosting(true);
        resume_.hostingSet = true;
        session_->getSocket()->setModelSession(resume_.model.get());
    }
}

void ClientPlay::handle(const SmsgTakeModel& m) {
    if (!(using_ & EXT_HANDOVER) || !m.valid() || phase_ != Phase::playing || !traffic_.sim ||
        resume_.model) {
        refuse("SMSG_TAKE_MODEL", "not taken up, no match running here, or the model runs here already");
        return;
    }
    setup_.hostScore = static_cast<int>(m.hostScore);
    setup_.guestScore = static_cast<int>(m.guestScore);
    mainLog.write("The opponent's line dropped: this game runs the match's model from %.3f s", matchTime());
    runModel();
    listener_.onModelTaken();
}
