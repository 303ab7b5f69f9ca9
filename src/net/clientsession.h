// The local player's session: the packets the receive thread queues are handled
// here, on the main thread, once per pass of the main loop.
#pragma once

#include "net/messages.h"
#include "net/worldsession.h"

// What the game (or the headless client) does with each message: the session
// decodes and checks the wire, the handler owns the lobby and match logic.
class ClientSessionHandler {
public:
    virtual ~ClientSessionHandler() = default;
    virtual void handle(const SmsgAuthResponse& m) = 0;
    virtual void handle(const SmsgAuthRefuse& m) = 0;
    virtual void handle(const SmsgChat& m) = 0;
    virtual void handle(const SmsgPlayersList& m) = 0;
    virtual void handle(const SmsgAddPlayer& m) = 0;
    virtual void handle(const SmsgRemovePlayer& m) = 0;
    virtual void handle(const SmsgInvited& m) = 0;
    virtual void handle(const SmsgUninvited& m) = 0;
    virtual void handle(const SmsgAccepted& m) = 0;
    virtual void handle(const SmsgStart& m) = 0;
    virtual void handle(const SmsgCancel& m) = 0;
    virtual void handle(const SmsgCollisionAfterChange& m) = 0;
    virtual void handle(const SmsgCollision& m) = 0;
    virtual void handle(const SmsgGoal& m) = 0;
    virtual void handle(const SmsgKick& m) = 0;
    virtual void handle(const SmsgUpdate& m) = 0;
    virtual void handle(const SmsgCapitulate& m) = 0;
    virtual void handle(const SmsgEnd& m) = 0;
    // The connection is gone: Update returns false right after this, and
    // whoever made the session deletes it then.
    virtual void handle(const SmsgDisconnect& m) = 0;

    // Extensions (docs/protocol.md). A handler that never takes them up is
    // never sent them; one it gets anyway is dropped here.
    virtual void handle(const SmsgExtensions&) {}
    virtual void handle(const SmsgMatchClock&) {}
    virtual void handle(const SmsgEndReason&) {}
    virtual void handle(const SmsgResumeToken&) {}
    virtual void handle(const SmsgOpponentAway&) {}
    virtual void handle(const SmsgOpponentBack&) {}
    virtual void handle(const SmsgMatchResume&) {}
    virtual void handle(const SmsgMatchKicks&) {}
    virtual void handle(const SmsgTakeModel&) {}
    virtual void handle(const SmsgMatches&) {}
    virtual void handle(const SmsgWatchStart&) {}
    virtual void handle(const SmsgWatchKicks&) {}
    virtual void handle(const SmsgWatchClock&) {}
    virtual void handle(const SmsgWatchEnd&) {}
    virtual void handle(const SmsgRecordPart&) {}
    virtual void handle(const SmsgCast&) {}
    virtual void handle(const SmsgMine&) {}
    virtual void handle(const SmsgCastRefused&) {}
    virtual void handle(const SmsgMatchMagic&) {}
    virtual void handle(const SmsgMatchRatings&) {}
    virtual void handle(const SmsgLobbyRatings&) {}
    virtual void handle(const SmsgRanking&) {}
    virtual void handle(const SmsgHistory&) {}
    virtual void handle(const SmsgMapAnswer&) {}
    virtual void handle(const SmsgInvitedMap&) {}
    virtual void handle(const SmsgMatchMap&) {}
    virtual void handle(const SmsgRoom&) {}
    virtual void handle(const SmsgRooms&) {}
    virtual void handle(const SmsgRoomRefused&) {}
    virtual void handle(const SmsgPlayerElsewhere&) {}
    virtual void handle(const SmsgClock&) {}
    virtual void handle(const SmsgBlocks&) {}
    virtual void handle(const SmsgCommunity&) {}
};

class ClientSession : public WorldSession {
public:
    explicit ClientSession(WorldSocket* socket) : WorldSession(socket) {}
    ~ClientSession() override;

    // Handles every queued packet through the client column of the opcode
    // table. Stops right after SMSG_DISCONNECT, whose handler ends the session:
    // returns false then, and the caller must not touch the session again.
    bool update();

    // Every opcode whose client slot is Real comes here decoded (malformed
    // payloads never do) and goes on to the handler the game set. Without
    // one it is logged as not handled, except the few that carry nothing to
    // lose.
    template <class M> void handle(const M& m) {
        if (handler_)
            handler_->handle(m);
        else if (M::opcode != SMSG_CANCEL && M::opcode != SMSG_CAPITULATE && M::opcode != SMSG_END)
            logHandlerKind(HandlerKind::Unhandled, M::opcode);
    }

    // Where the messages go; without a handler they are logged as not handled.
    // Not owned; main thread.
    void setHandler(ClientSessionHandler* handler) { handler_ = handler; }
    ClientSessionHandler* getHandler() const { return handler_; }

    // The slot of each opcode, built from the opcode table.
    static OpcodeHandler<ClientSession> handlerFor(uint32_t opcode);

private:
    ClientSessionHandler* handler_ = nullptr;
};
