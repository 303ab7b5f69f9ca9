// Opcodes as the protocol table (net/protocol.h) gives them: values, names,
// who may send each, and the game's routing and session slots.
#pragma once

#include "net/extensions.h"
#include "net/protocol.h"

#include <cstddef>
#include <cstdint>

// How a session treats an opcode: its own handler, an empty one that accepts
// the packet, or one of the logging kinds that only write their line.
enum class HandlerKind : uint8_t { Real, Empty, Unhandled, ServerSide, HostSide, ClientSide, SocketOnly };

// ZELVIK_IF_REAL(slot, ...) is the rest of its arguments for a Real slot of
// the table and nothing for any other kind.
#define ZELVIK_IF_REAL(kind, ...) ZELVIK_IF_REAL_##kind(__VA_ARGS__)
#define ZELVIK_IF_REAL_Real(...) __VA_ARGS__
#define ZELVIK_IF_REAL_Empty(...)
#define ZELVIK_IF_REAL_Unhandled(...)
#define ZELVIK_IF_REAL_ServerSide(...)
#define ZELVIK_IF_REAL_HostSide(...)
#define ZELVIK_IF_REAL_ClientSide(...)
#define ZELVIK_IF_REAL_SocketOnly(...)

// Who may send a message.
enum class Sender : uint8_t {
    ToServer, // any logged-in player
    FromHost, // only the player who runs the match model
    ToClient, // the server
    Nobody,
};

// Routing on receipt by the game.
enum class Route : uint8_t {
    Server = 0, // server-bound: the game drops it
    Client = 1, // the client session only
    Model = 2,  // the model session only
    Both = 3,   // the client session, and a copy to the model session
    Socket = 4, // handled in the receive path, never queued
};

// Who the server takes a message from.
enum class Admit : uint8_t {
    Never,     // the server sends it
    Anyone,    // answered before login too
    Onlookers, // logged-in players and onlookers
    Players,   // logged-in players
};

// Whether the sender must have taken up the message's extension first.
enum class Gate : uint8_t { Free, Taken };

// A message's part in a match.
enum class InMatch : uint8_t {
    Lobby, // stays with the sender's own instance
    SetUp, // goes to the match being set up or played
    Play,  // goes to the match; a spectator may not send it
};

enum Opcodes : uint32_t {
#define ZELVIK_OPCODE_ENUM(name, value, route, client, model) name = value,
    ZELVIK_OPCODES(ZELVIK_OPCODE_ENUM)
#undef ZELVIK_OPCODE_ENUM
};

// The game's own opcodes are 0 to NUM_MSG_TYPES - 1; extensions start at
// FIRST_EXTENSION_OPCODE.
constexpr uint32_t NUM_MSG_TYPES = 42;
constexpr uint32_t FIRST_EXTENSION_OPCODE = 64;

// The value of each row, in the table's order.
inline constexpr uint32_t opcodeValueAt[] = {
#define ZELVIK_OPCODE_VALUE(name, value, route, client, model) value,
    ZELVIK_OPCODES(ZELVIK_OPCODE_VALUE)
#undef ZELVIK_OPCODE_VALUE
};
constexpr size_t OPCODE_ROWS = sizeof(opcodeValueAt) / sizeof(opcodeValueAt[0]);
// One past the largest value in the table.
constexpr uint32_t OPCODE_LIMIT = opcodeValueAt[OPCODE_ROWS - 1] + 1;

constexpr bool opcodeValuesInOrder() {
    for (size_t i = 0; i < OPCODE_ROWS; ++i) {
        if (i < NUM_MSG_TYPES && opcodeValueAt[i] != i)
            return false;
        if (i >= NUM_MSG_TYPES && opcodeValueAt[i] < FIRST_EXTENSION_OPCODE)
            return false;
        if (i > 0 && opcodeValueAt[i] <= opcodeValueAt[i - 1])
            return false;
    }
    return OPCODE_ROWS >= NUM_MSG_TYPES;
}
static_assert(opcodeValuesInOrder(), "the 42 opcodes by position, then extensions from 64 upwards");

constexpr uint32_t gameOpcodeRows[] = {
#define ZELVIK_GAME_VALUE(name, value, route, client, model) value,
    ZELVIK_GAME_OPCODES(ZELVIK_GAME_VALUE)
#undef ZELVIK_GAME_VALUE
};
static_assert(sizeof(gameOpcodeRows) / sizeof(gameOpcodeRows[0]) == NUM_MSG_TYPES,
              "the game's rows are its 42 opcodes, the extension rows the rest");

// The row of an opcode in the table, or -1 for a value the table lacks.
int opcodeRow(uint32_t opcode);

struct OpcodeInfo {
    const char* name;
    Sender sender;
    Route route;
    HandlerKind client;
    HandlerKind model;
    uint32_t extension; // its bit, 0 for none
    Admit admit;
    Gate gate;
    InMatch inMatch;
};

// The entry of a known opcode; null for any value the table lacks.
const OpcodeInfo* opcodeInfo(uint32_t opcode);
// The name, or "Received unknown opcode, it's more than max!".
const char* opcodeName(uint32_t opcode);

// Messages the game sends to the server (client and host messages); the server
// refuses every other opcode.
bool isServerBound(uint32_t opcode);
// Messages only the hosting player may send.
bool isHostMessage(uint32_t opcode);
// Messages that go to the sender's match, wherever it runs.
bool isMatchMessage(uint32_t opcode);
// Opcodes from 64 up: sent only to and by peers that agreed on them.
inline bool isExtensionOpcode(uint32_t opcode) {
    return opcode >= FIRST_EXTENSION_OPCODE;
}
