/*
 * Dispatches queued server packets on the client side. A table built from the protocol macro holds
 * one handler slot per opcode row, and handlerFor turns an opcode into its slot, or null for an
 * unknown opcode. update drains the packet queue through those slots and stops after a disconnect.
 * The destructor detaches the session from its socket.
 */
#include "net/clientsession.h"

#include "net/worldsocket.h"

namespace {
// Each protocol row expands to one handleOpcode instance, with the row's client column choosing
// the HandlerKind. The slots appear in the rows' order.
const OpcodeHandler<ClientSession> clientHandlers[] = {
#define ZELVIK_CLIENT_SLOT(name, value, sender, route, client, model, type, payload, ...)                    \
    &handleOpcode<ClientSession, name, HandlerKind::client>,
    ZELVIK_PROTOCOL(ZELVIK_CLIENT_SLOT)
#undef ZELVIK_CLIENT_SLOT
};
static_assert(sizeof(clientHandlers) / sizeof(clientHandlers[0]) == OPCODE_ROWS, "one slot per opcode");
} // namespace

ClientSession::~ClientSession() {
    if (socket_)
        socket_->clearSession(this);
}

OpcodeHandler<ClientSession> ClientSession::handlerFor(uint32_t opcode) {
    int row = opcodeRow(opcode);
    // A negative row is an unknown opcode, which gets a null slot.
    return row < 0 ? nullptr : clientHandlers[row];
}

bool ClientSession::update() {
    // Each packet is freed at the end of its iteration. The loop ends when the queue gives back
    // null.
    while (std::unique_ptr<WorldPacket> packet = takePacket()) {
        const uint32_t opcode = packet->getOpcode();
        // A packet with no slot is dropped without any handling here.
        if (OpcodeHandler<ClientSession> handler = handlerFor(opcode))
            handler(*this, *packet);
        // Checked after handling, so the disconnect's handler runs first. Any packets still queued
        // are left untouched.
        if (opcode == SMSG_DISCONNECT)
            return false;
    }
    return true;
}
