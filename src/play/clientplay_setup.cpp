// ClientPlay: the match set-up, from the accepted invitation to the start.
#include "play/clientplay.h"

#include <cstdio>
#include <set>

#include "base/log.h"
#include "net/clientsession.h"
#include "net/worldsocket.h"
#include "play/watchedmatch.h"

// The screen's match: no friction or AI of its own, it only shows.
MatchSetup ClientPlay::displaySetup() const {
    MatchSetup s;
    s.kind = MatchKind::display;
    s.restitution = options_.restitution;
    s.friction = false;
    s.ai = false;
    return s;
}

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
    watch_.watched.reset();
    watch_.watchAsked = false;
    stopModel();
    traffic_.sim.reset();
    traffic_.predicted.clear();
    setup_.match = std::make_unique<Match>(loaded, displaySetup());
    setup_.match->start();
    setup_.host = m.hostFlag != 0;
    // The host's model starts with the match: until then the socket keeps
    // what is meant for it.
    if (setup_.host && session_ && session_->getSocket()) {
        session_->getSocket()->setHosting(true);
        resume_.hostingSet = true;
    }
    setup_.opponent = lookup(m.opponentId);
    setup_.hostScore = 0;
    setup_.guestScore = 0;
    // Side 1 owns the half where pieces 0-4 stand at the kick-off, by the
    // same rule as the server's.
    setup_.halves.measure(loaded);
    // The match's spells start the player on side 1.
    setup_.match->player()->side = side();
    phase_ = Phase::setUp;
    lobby_.invitations.clear();
    listener_.onMatchSetUp(setup_.host, setup_.opponent.get());
}

bool ClientPlay::loadTable(World& loaded) {
    // A chosen field and formation came right before (maps extension).
    maps_.match = maps_.next;
    maps_.next.reset();
    if (maps_.match) {
        record::MapFiles files;
        const record::MapProblem problem = record::checkMap(options_.dataDir, *maps_.match, &files);
        std::string error;
        if (problem != record::MapProblem::none)
            error =
                "You cannot play this match: " + record::mapProblemText(problem, *maps_.match, "your game");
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
    const auto failed = [&](int line, const char* what, const std::string& path) {
        char text[512];
        std::snprintf(text, sizeof text, "%s, line %i\nError on loading %s: %s", __FILE__, line, what,
                      path.c_str());
        mainLog.writeError("%s", text);
        listener_.onMatchSetUpFailed(text);
        return false;
    };
    if (!loaded.loadForm(options_.form.c_str()))
        return failed(__LINE__, "table", options_.form);
    if (!loaded.loadArrangement(options_.arrangement.c_str()))
        return failed(__LINE__, "dibs", options_.arrangement);
    if (loaded.dibs.size() != pieceCount) {
        listener_.onMatchSetUpFailed("The arrangement does not hold 11 pieces");
        return false;
    }
    return true;
}

bool ClientPlay::onOwnHalf(int piece, const MyVector3<double>& p) const {
    if (!setup_.match || piece < 0 || static_cast<std::size_t>(piece) >= setup_.match->world().dibs.size())
        return false;
    const Piece& d = setup_.match->world().dibs[static_cast<std::size_t>(piece)];
    return setup_.halves.placement(side(), p.x, p.y, d.r) == Halves::Placement::ok;
}

bool ClientPlay::sendReady() {
    // Again after a refusal (the server says why in the chat).
    if ((phase_ != Phase::setUp && phase_ != Phase::ready) || !setup_.match)
        return false;
    CmsgReady ready;
    const int first = setup_.host ? 0 : 5;
    for (int i = first; i < first + 5; ++i) {
        const MyVector3<double>& pos = setup_.match->world().dibs[static_cast<std::size_t>(i)].mpos;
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
    traffic_.finalUpTo.reset();
    beginPlay(m.startMs, m.pieces, {});
    if (setup_.host)
        runModel();
    show(0.0);
    listener_.onMatchStarted();
}
