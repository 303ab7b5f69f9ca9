// The client session's handlers. Until the lobby and the match are wired to the
// session, each one reports its packet as not handled.
#include "net/clientsession.h"

namespace {
template <class M> void notYetHandled(const M&) { logHandlerKind(HandlerKind::Unhandled, M::opcode); }
} // namespace

void ClientSession::Handle(const SmsgAuthResponse& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgAuthRefuse& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgChat& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgPlayersList& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgAddPlayer& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgRemovePlayer& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgInvited& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgUninvited& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgAccepted& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgStart& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgCollisionAfterChange& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgCollision& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgGoal& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgKick& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgUpdate& m) { notYetHandled(m); }
void ClientSession::Handle(const SmsgDisconnect& m) { notYetHandled(m); }
