// The local player's session: the packets the receive thread queues are handled
// here, on the main thread, once per pass of the main loop.
#pragma once

#include "net/messages.h"
#include "net/worldsession.h"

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
    void Handle(const SmsgCollisionAfterChange& m);
    void Handle(const SmsgCollision& m);
    void Handle(const SmsgGoal& m);
    void Handle(const SmsgKick& m);
    void Handle(const SmsgUpdate& m);
    void Handle(const SmsgDisconnect& m);

    // The slot of each opcode, built from the opcode table.
    static OpcodeHandler<ClientSession> handlerFor(uint32_t opcode);
};
