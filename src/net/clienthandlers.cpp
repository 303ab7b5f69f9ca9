// The client session's handlers: each hands its message to the handler the
// game (or the headless client) set; without one the packet is logged as not
// handled.
#include "net/clientsession.h"

namespace {
// M is deduced from each overload's argument, so the opcode logged is that message's own. A null
// handler means the packet is logged as Unhandled and nothing else happens.
template <class M> void forward(ClientSessionHandler* h, const M& m) {
    if (h)
        h->Handle(m);
    else
        logHandlerKind(HandlerKind::Unhandled, M::opcode);
}
} // namespace

// Each overload below passes its decoded message on unchanged, with no state kept between
// messages.
void ClientSession::Handle(const SmsgAuthResponse& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgAuthRefuse& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgChat& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgPlayersList& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgAddPlayer& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRemovePlayer& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgInvited& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgUninvited& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgAccepted& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgStart& m) {
    forward(m_handler, m);
}
// Accepted without a word when nobody listens: these carry nothing to lose.
void ClientSession::Handle(const SmsgCancel& m) {
    // With no handler set, the message is dropped and nothing is logged, unlike the messages that
    // go through forward.
    if (m_handler)
        m_handler->Handle(m);
}
void ClientSession::Handle(const SmsgCollisionAfterChange& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgCollision& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgGoal& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgKick& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgUpdate& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgCapitulate& m) {
    // SmsgCapitulate follows the same rule as SmsgCancel: handled when there is a handler, and
    // otherwise dropped without a log line.
    if (m_handler)
        m_handler->Handle(m);
}
void ClientSession::Handle(const SmsgEnd& m) {
    // SmsgEnd is also dropped silently when no handler is set.
    if (m_handler)
        m_handler->Handle(m);
}
void ClientSession::Handle(const SmsgDisconnect& m) {
    // After this returns, ClientSession::update stops and returns false, so the handler runs while
    // the session still exists.
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgExtensions& m) {
    // Forwarded like any other message; whether an extension's messages are handled depends on the
    // handler set.
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchClock& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgEndReason& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgResumeToken& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgOpponentAway& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgOpponentBack& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchResume& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchKicks& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgTakeModel& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatches& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgWatchStart& m) {
    // The watch messages have their own overloads, so each reaches the handler under its own type.
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgWatchKicks& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgWatchClock& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgWatchEnd& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRecordPart& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgCast& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMine& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgCastRefused& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchMagic& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchRatings& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgLobbyRatings& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRanking& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgHistory& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMapAnswer& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgInvitedMap& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgMatchMap& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRoom& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRooms& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgRoomRefused& m) {
    forward(m_handler, m);
}
void ClientSession::Handle(const SmsgPlayerElsewhere& m) {
    // This is the last overload; each one above forwards through the same handler pointer read at
    // call time.
    forward(m_handler, m);
}
