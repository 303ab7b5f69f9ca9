// The one opcode table. Everything about a message that both ends must agree on
// (its value, its name, who receives it and which handler of each session takes
// it) comes from the single list below; the value is the position in the list.
#pragma once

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

//  X(name, route, client-session handler, model-session handler)
#define ZELVIK_OPCODES(X)                                                   \
    X(MSG_NULL_ACTION, Server, Unhandled, Unhandled)                        \
    X(SMSG_CONNECTION_REFUSED, Client, Unhandled, ClientSide)               \
    X(CMSG_AUTH, Server, ServerSide, ServerSide)                            \
    X(SMSG_AUTH_RESPONSE, Client, Real, ClientSide)                         \
    X(SMSG_AUTH_REFUSE, Client, Real, ClientSide)                           \
    X(CMSG_CHAT, Server, ServerSide, ServerSide)                            \
    X(SMSG_CHAT, Client, Real, ClientSide)                                  \
    X(CMSG_PLAYERSLIST, Server, ServerSide, ServerSide)                     \
    X(SMSG_PLAYERSLIST, Client, Real, ClientSide)                           \
    X(SMSG_ADDPLAYER, Client, Real, ClientSide)                             \
    X(SMSG_REMOVEPLAYER, Client, Real, ClientSide)                          \
    X(CMSG_INVITE, Server, ServerSide, ServerSide)                          \
    X(CMSG_INVITE_ALL, Server, ServerSide, ServerSide)                      \
    X(SMSG_INVITED, Client, Real, ClientSide)                               \
    X(SMSG_UNINVITED, Client, Real, ClientSide)                             \
    X(CMSG_ACCEPT, Server, ServerSide, ServerSide)                          \
    X(SMSG_ACCEPTED, Client, Real, ClientSide)                              \
    X(HMSG_MAP, Server, ServerSide, ServerSide)                             \
    X(HMSG_POLICY, Server, ServerSide, ServerSide)                          \
    X(SMSG_MAP, Client, HostSide, Unhandled)                                \
    X(CMSG_PING, Server, ServerSide, ServerSide)                            \
    X(SMSG_PONG, Socket, SocketOnly, ClientSide)                            \
    X(CMSG_READY, Server, ServerSide, ServerSide)                            \
    X(CMSG_CANCEL, Server, ServerSide, ServerSide)                           \
    X(SMSG_START, Client, Real, ClientSide)                                 \
    X(SMSG_CANCEL, Client, Real, ClientSide)                                \
    X(HMSG_COLLISION_AFTER_CHANGE, Server, ServerSide, ServerSide)          \
    X(HMSG_COLLISION, Server, ServerSide, ServerSide)                       \
    X(SMSG_COLLISION_AFTER_CHANGE, Client, Real, ClientSide)                \
    X(SMSG_COLLISION, Client, Real, ClientSide)                             \
    X(SMSG_COLLISION_CONFIRM, Model, HostSide, Empty)                       \
    X(HMSG_GOAL, Server, ServerSide, ServerSide)                            \
    X(SMSG_GOAL, Client, Real, ClientSide)                                  \
    X(CMSG_KICK, Server, ServerSide, ServerSide)                            \
    X(SMSG_KICK, Both, Real, Real)                                          \
    X(HMSG_UPDATE, Server, ServerSide, ServerSide)                          \
    X(SMSG_UPDATE, Both, Real, Real)                                        \
    X(CMSG_CAPITULATE, Server, ServerSide, ServerSide)                      \
    X(SMSG_CAPITULATE, Both, Real, Empty)                                   \
    X(SMSG_END, Both, Real, Empty)                                          \
    X(CMSG_EXIT, Server, ServerSide, ServerSide)                            \
    X(SMSG_DISCONNECT, Both, Real, Empty)

enum Opcodes : uint32_t {
#define ZELVIK_OPCODE_ENUM(name, route, client, model) name,
    ZELVIK_OPCODES(ZELVIK_OPCODE_ENUM)
#undef ZELVIK_OPCODE_ENUM
    NUM_MSG_TYPES
};

struct OpcodeInfo {
    const char* name;
    Route route;
    HandlerKind client;
    HandlerKind model;
};

// The entry of a known opcode; null for a value of NUM_MSG_TYPES or more.
const OpcodeInfo* opcodeInfo(uint32_t opcode);
// The name, or "Received unknown opcode, it's more than max!".
const char* opcodeName(uint32_t opcode);

// Messages the game sends to the server (client and host messages); the server
// refuses every other opcode.
bool isServerBound(uint32_t opcode);
// Messages only the hosting player may send.
bool isHostMessage(uint32_t opcode);
