// The local player's session: the packets the receive thread queues are handled
// here, on the main thread, once per pass of the main loop.
#pragma once

#include "net/messages.h"
#include "net/worldsession.h"

// What the game (or the headless client) does with each message: the session
// decodes and checks the wire, the handler owns the lobby and match logic.
// One Handle for every row of the protocol table (net/protocol.h) whose client
// slot is Real, so that no message goes without one: a missing overload could
// take a message through the converting constructor of another of the same
// payload (SmsgWatchKicks to the SmsgMatchKicks handler).
class ClientSessionHandler {
public:
    virtual ~ClientSessionHandler() = default;

    // The game's own messages. After SMSG_DISCONNECT (the connection is gone)
    // Update returns false, and whoever made the session deletes it then.
#define ZELVIK_GAME_HANDLER(name, value, route, client, model)                                               \
    ZELVIK_IF_REAL(client, virtual void handle(const MessageFor<name>& m) = 0;)
    ZELVIK_GAME_OPCODES(ZELVIK_GAME_HANDLER)
#undef ZELVIK_GAME_HANDLER

    // Extensions (docs/protocol.md). A handler that never takes them up is
    // never sent them; one it gets anyway is dropped here.
#define ZELVIK_EXTENSION_HANDLER(name, value, route, client, model)                                          \
    ZELVIK_IF_REAL(client, virtual void handle(const MessageFor<name>&){})
    ZELVIK_EXTENSION_OPCODES(ZELVIK_EXTENSION_HANDLER)
#undef ZELVIK_EXTENSION_HANDLER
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
