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
};

class ClientSession : public WorldSession {
public:
    explicit ClientSession(WorldSocket* socket) : WorldSession(socket) {}
    ~ClientSession() override;

    // Handles every queued packet through the client column of the opcode
    // table. Stops right after SMSG_DISCONNECT, whose handler ends the session:
    // returns false then, and the caller must not touch the session again.
    bool Update();

    // Handlers of the opcodes whose client slot is Real; each gets the decoded
    // message (malformed payloads never get here).
    void Handle(const SmsgAuthResponse& m);
    void Handle(const SmsgAuthRefuse& m);
    void Handle(const SmsgChat& m);
    void Handle(const SmsgPlayersList& m);
    void Handle(const SmsgAddPlayer& m);
    void Handle(const SmsgRemovePlayer& m);
    void Handle(const SmsgInvited& m);
    void Handle(const SmsgUninvited& m);
    void Handle(const SmsgAccepted& m);
    void Handle(const SmsgStart& m);
    void Handle(const SmsgCancel& m);
    void Handle(const SmsgCollisionAfterChange& m);
    void Handle(const SmsgCollision& m);
    void Handle(const SmsgGoal& m);
    void Handle(const SmsgKick& m);
    void Handle(const SmsgUpdate& m);
    void Handle(const SmsgCapitulate& m);
    void Handle(const SmsgEnd& m);
    void Handle(const SmsgDisconnect& m);
    void Handle(const SmsgExtensions& m);
    void Handle(const SmsgMatchClock& m);
    void Handle(const SmsgEndReason& m);
    void Handle(const SmsgResumeToken& m);
    void Handle(const SmsgOpponentAway& m);
    void Handle(const SmsgOpponentBack& m);
    void Handle(const SmsgMatchResume& m);
    void Handle(const SmsgMatchKicks& m);
    void Handle(const SmsgTakeModel& m);
    void Handle(const SmsgMatches& m);
    void Handle(const SmsgWatchStart& m);
    void Handle(const SmsgWatchKicks& m);
    void Handle(const SmsgWatchClock& m);
    void Handle(const SmsgWatchEnd& m);
    void Handle(const SmsgRecordPart& m);
    void Handle(const SmsgCast& m);
    void Handle(const SmsgMine& m);
    void Handle(const SmsgCastRefused& m);
    void Handle(const SmsgMatchMagic& m);
    void Handle(const SmsgMatchRatings& m);
    void Handle(const SmsgLobbyRatings& m);
    void Handle(const SmsgRanking& m);
    void Handle(const SmsgHistory& m);
    void Handle(const SmsgMapAnswer& m);
    void Handle(const SmsgInvitedMap& m);
    void Handle(const SmsgMatchMap& m);
    void Handle(const SmsgRoom& m);
    void Handle(const SmsgRooms& m);
    void Handle(const SmsgRoomRefused& m);
    void Handle(const SmsgPlayerElsewhere& m);

    // Where the messages go; without a handler they are logged as not handled.
    // Not owned; main thread.
    void SetHandler(ClientSessionHandler* handler) { m_handler = handler; }
    ClientSessionHandler* GetHandler() const { return m_handler; }

    // The slot of each opcode, built from the opcode table.
    static OpcodeHandler<ClientSession> handlerFor(uint32_t opcode);

private:
    ClientSessionHandler* m_handler = nullptr;
};
