// The one opcode table. Everything about a message that both ends must agree on
// (its value, its name, who receives it and which handler of each session takes
// it) comes from the single list below. The game's 42 opcodes are 0-41 in
// order; extensions start at 64 (see docs/protocol.md), and 42-63 stay unknown
// so that a peer built to the 42 never confuses one of ours with its own.
#pragma once

#include <cstddef>
#include <cstdint>

// How a session treats an opcode: its own handler, an empty one that accepts
// the packet, or one of the logging kinds that only write their line.
enum class HandlerKind : uint8_t { Real, Empty, Unhandled, ServerSide, HostSide, ClientSide, SocketOnly };

// Routing on receipt by the game.
enum class Route : uint8_t {
    Server = 0, // server-bound: the game drops it
    Client = 1, // the client session only
    Model = 2,  // the model session only
    Both = 3,   // the client session, and a copy to the model session
    Socket = 4, // handled in the receive path, never queued
};

//  X(name, value, route, client-session handler, model-session handler)
#define ZELVIK_OPCODES(X)                                                                                    \
    X(MSG_NULL_ACTION, 0, Server, Unhandled, Unhandled)                                                      \
    X(SMSG_CONNECTION_REFUSED, 1, Client, Unhandled, ClientSide)                                             \
    X(CMSG_AUTH, 2, Server, ServerSide, ServerSide)                                                          \
    X(SMSG_AUTH_RESPONSE, 3, Client, Real, ClientSide)                                                       \
    X(SMSG_AUTH_REFUSE, 4, Client, Real, ClientSide)                                                         \
    X(CMSG_CHAT, 5, Server, ServerSide, ServerSide)                                                          \
    X(SMSG_CHAT, 6, Client, Real, ClientSide)                                                                \
    X(CMSG_PLAYERSLIST, 7, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_PLAYERSLIST, 8, Client, Real, ClientSide)                                                         \
    X(SMSG_ADDPLAYER, 9, Client, Real, ClientSide)                                                           \
    X(SMSG_REMOVEPLAYER, 10, Client, Real, ClientSide)                                                       \
    X(CMSG_INVITE, 11, Server, ServerSide, ServerSide)                                                       \
    X(CMSG_INVITE_ALL, 12, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_INVITED, 13, Client, Real, ClientSide)                                                            \
    X(SMSG_UNINVITED, 14, Client, Real, ClientSide)                                                          \
    X(CMSG_ACCEPT, 15, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_ACCEPTED, 16, Client, Real, ClientSide)                                                           \
    X(HMSG_MAP, 17, Server, ServerSide, ServerSide)                                                          \
    X(HMSG_POLICY, 18, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_MAP, 19, Client, HostSide, Unhandled)                                                             \
    X(CMSG_PING, 20, Server, ServerSide, ServerSide)                                                         \
    X(SMSG_PONG, 21, Socket, SocketOnly, ClientSide)                                                         \
    X(CMSG_READY, 22, Server, ServerSide, ServerSide)                                                        \
    X(CMSG_CANCEL, 23, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_START, 24, Client, Real, ClientSide)                                                              \
    X(SMSG_CANCEL, 25, Client, Real, ClientSide)                                                             \
    X(HMSG_COLLISION_AFTER_CHANGE, 26, Server, ServerSide, ServerSide)                                       \
    X(HMSG_COLLISION, 27, Server, ServerSide, ServerSide)                                                    \
    X(SMSG_COLLISION_AFTER_CHANGE, 28, Client, Real, ClientSide)                                             \
    X(SMSG_COLLISION, 29, Client, Real, ClientSide)                                                          \
    X(SMSG_COLLISION_CONFIRM, 30, Model, HostSide, Empty)                                                    \
    X(HMSG_GOAL, 31, Server, ServerSide, ServerSide)                                                         \
    X(SMSG_GOAL, 32, Client, Real, ClientSide)                                                               \
    X(CMSG_KICK, 33, Server, ServerSide, ServerSide)                                                         \
    X(SMSG_KICK, 34, Both, Real, Real)                                                                       \
    X(HMSG_UPDATE, 35, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_UPDATE, 36, Both, Real, Real)                                                                     \
    X(CMSG_CAPITULATE, 37, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_CAPITULATE, 38, Both, Real, Empty)                                                                \
    X(SMSG_END, 39, Both, Real, Empty)                                                                       \
    X(CMSG_EXIT, 40, Server, ServerSide, ServerSide)                                                         \
    X(SMSG_DISCONNECT, 41, Both, Real, Empty)                                                                \
    X(SMSG_EXTENSIONS, 64, Client, Real, ClientSide)                                                         \
    X(CMSG_EXTENSIONS, 65, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_MATCH_CLOCK, 66, Both, Real, Real)                                                                \
    X(SMSG_END_REASON, 67, Client, Real, ClientSide)                                                         \
    X(SMSG_RESUME_TOKEN, 68, Client, Real, ClientSide)                                                       \
    X(CMSG_RESUME, 69, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_OPPONENT_AWAY, 70, Client, Real, ClientSide)                                                      \
    X(SMSG_OPPONENT_BACK, 71, Client, Real, ClientSide)                                                      \
    X(SMSG_MATCH_RESUME, 72, Client, Real, ClientSide)                                                       \
    X(SMSG_MATCH_KICKS, 73, Client, Real, ClientSide)                                                        \
    X(SMSG_TAKE_MODEL, 74, Client, Real, ClientSide)                                                         \
    X(CMSG_MATCHES, 75, Server, ServerSide, ServerSide)                                                      \
    X(SMSG_MATCHES, 76, Client, Real, ClientSide)                                                            \
    X(CMSG_WATCH, 77, Server, ServerSide, ServerSide)                                                        \
    X(SMSG_WATCH_START, 78, Client, Real, ClientSide)                                                        \
    X(SMSG_WATCH_KICKS, 79, Client, Real, ClientSide)                                                        \
    X(SMSG_WATCH_CLOCK, 80, Client, Real, ClientSide)                                                        \
    X(SMSG_WATCH_END, 81, Client, Real, ClientSide)                                                          \
    X(CMSG_WATCH_STOP, 82, Server, ServerSide, ServerSide)                                                   \
    X(CMSG_RECORD, 83, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_RECORD_PART, 84, Client, Real, ClientSide)                                                        \
    X(CMSG_MAP_CHOICE, 85, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_MAP_ANSWER, 86, Client, Real, ClientSide)                                                         \
    X(SMSG_INVITED_MAP, 87, Client, Real, ClientSide)                                                        \
    X(CMSG_MAP_DECLINE, 88, Server, ServerSide, ServerSide)                                                  \
    X(SMSG_MATCH_MAP, 89, Client, Real, ClientSide)                                                          \
    X(CMSG_MINE, 96, Server, ServerSide, ServerSide)                                                         \
    X(SMSG_MINE, 97, Both, Real, Real)                                                                       \
    X(CMSG_CAST, 100, Server, ServerSide, ServerSide)                                                        \
    X(SMSG_CAST, 101, Both, Real, Real)                                                                      \
    X(SMSG_CAST_REFUSED, 102, Client, Real, ClientSide)                                                      \
    X(SMSG_MATCH_MAGIC, 103, Client, Real, ClientSide)                                                       \
    X(SMSG_MATCH_RATINGS, 104, Client, Real, ClientSide)                                                     \
    X(SMSG_LOBBY_RATINGS, 105, Client, Real, ClientSide)                                                     \
    X(CMSG_RANKING, 106, Server, ServerSide, ServerSide)                                                     \
    X(SMSG_RANKING, 107, Client, Real, ClientSide)                                                           \
    X(CMSG_HISTORY, 108, Server, ServerSide, ServerSide)                                                     \
    X(SMSG_HISTORY, 109, Client, Real, ClientSide)                                                           \
    X(CMSG_RECORD_OF, 110, Server, ServerSide, ServerSide)                                                   \
    X(SMSG_ROOM, 112, Client, Real, ClientSide)                                                              \
    X(CMSG_ROOMS, 113, Server, ServerSide, ServerSide)                                                       \
    X(SMSG_ROOMS, 114, Client, Real, ClientSide)                                                             \
    X(CMSG_ROOM_CHANGE, 115, Server, ServerSide, ServerSide)                                                 \
    X(SMSG_ROOM_REFUSED, 116, Client, Real, ClientSide)                                                      \
    X(CMSG_INVITE_NAME, 117, Server, ServerSide, ServerSide)                                                 \
    X(SMSG_PLAYER_ELSEWHERE, 118, Client, Real, ClientSide)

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

// The row of an opcode in the table, or -1 for a value the table lacks.
int opcodeRow(uint32_t opcode);

struct OpcodeInfo {
    const char* name;
    Route route;
    HandlerKind client;
    HandlerKind model;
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
// Opcodes from 64 up: sent only to and by peers that agreed on them.
inline bool isExtensionOpcode(uint32_t opcode) {
    return opcode >= FIRST_EXTENSION_OPCODE;
}
