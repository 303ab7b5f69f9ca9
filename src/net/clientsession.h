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
    virtual void Handle(const SmsgAuthResponse& m) = 0;
    virtual void Handle(const SmsgAuthRefuse& m) = 0;
    virtual void Handle(const SmsgChat& m) = 0;
    virtual void Handle(const SmsgPlayersList& m) = 0;
    virtual void Handle(const SmsgAddPlayer& m) = 0;
    virtual void Handle(const SmsgRemovePlayer& m) = 0;
    virtual void Handle(const SmsgInvited& m) = 0;
    virtual void Handle(const SmsgUninvited& m) = 0;
    virtual void Handle(const SmsgAccepted& m) = 0;
    virtual void Handle(const SmsgStart& m) = 0;
    virtual void Handle(const SmsgCancel& m) = 0;
    virtual void Handle(const SmsgCollisionAfterChange& m) = 0;
    virtual void Handle(const SmsgCollision& m) = 0;
    virtual void Handle(const SmsgGoal& m) = 0;
    virtual void Handle(const SmsgKick& m) = 0;
    virtual void Handle(const SmsgUpdate& m) = 0;
    virtual void Handle(const SmsgCapitulate& m) = 0;
    virtual void Handle(const SmsgEnd& m) = 0;
    // The connection is gone: Update returns false right after this, and
    // whoever made the session deletes it then.
    virtual void Handle(const SmsgDisconnect& m) = 0;

    // Extensions (docs/protocol.md). A handler that never takes them up is
    // never sent them; one it gets anyway is dropped here.
    virtual void Handle(const SmsgExtensions&) {}
    virtual void Handle(const SmsgMatchClock&) {}
    virtual void Handle(const SmsgEndReason&) {}
    virtual void Handle(const SmsgResumeToken&) {}
    virtual void Handle(const SmsgOpponentAway&) {}
    virtual void Handle(const SmsgOpponentBack&) {}
    virtual void Handle(const SmsgMatchResume&) {}
    virtual void Handle(const SmsgMatchKicks&) {}
    virtual void Handle(const SmsgTakeModel&) {}
    virtual void Handle(const SmsgMatches&) {}
    virtual void Handle(const SmsgWatchStart&) {}
    virtual void Handle(const SmsgWatchKicks&) {}
    virtual void Handle(const SmsgWatchClock&) {}
    virtual void Handle(const SmsgWatchEnd&) {}
    virtual void Handle(const SmsgRecordPart&) {}
    virtual void Handle(const SmsgCast&) {}
    virtual void Handle(const SmsgMine&) {}
    virtual void Handle(const SmsgCastRefused&) {}
    virtual void Handle(const SmsgMatchMagic&) {}
    virtual void Handle(const SmsgMatchRatings&) {}
    virtual void Handle(const SmsgLobbyRatings&) {}
    virtual void Handle(const SmsgRanking&) {}
    virtual void Handle(const SmsgHistory&) {}
    virtual void Handle(const SmsgMapAnswer&) {}
    virtual void Handle(const SmsgInvitedMap&) {}
    virtual void Handle(const SmsgMatchMap&) {}
    virtual void Handle(const SmsgRoom&) {}
    virtual void Handle(const SmsgRooms&) {}
    virtual void Handle(const SmsgRoomRefused&) {}
    virtual void Handle(const SmsgPlayerElsewhere&) {}
    virtual void Handle(const SmsgClock&) {}
    virtual void Handle(const SmsgBlocks&) {}
    virtual void Handle(const SmsgCommunity&) {}
};

class ClientSession : public WorldSession {
public:
    explicit ClientSession(WorldSocket* socket) : WorldSession(socket) {}
    ~ClientSession() override;

    // Handles every queued packet through the client column of the opcode
    // table. Stops right after SMSG_DISCONNECT, whose handler ends the session:
    // returns false then, and the caller must not touch the session again.
    bool Update();

    // Every opcode whose client slot is Real comes here decoded (malformed
    // payloads never do) and goes on to the handler the game set. Without
    // one it is logged as not handled, except the few that carry nothing to
    // lose.
    template <class M> void Handle(const M& m) {
        if (handler_)
            handler_->Handle(m);
        else if (M::opcode != SMSG_CANCEL && M::opcode != SMSG_CAPITULATE && M::opcode != SMSG_END)
            logHandlerKind(HandlerKind::Unhandled, M::opcode);
    }

    // Where the messages go; without a handler they are logged as not handled.
    // Not owned; main thread.
    void SetHandler(ClientSessionHandler* handler) { handler_ = handler; }
    ClientSessionHandler* GetHandler() const { return handler_; }

    // The slot of each opcode, built from the opcode table.
    static OpcodeHandler<ClientSession> handlerFor(uint32_t opcode);

private:
    ClientSessionHandler* handler_ = nullptr;
};
