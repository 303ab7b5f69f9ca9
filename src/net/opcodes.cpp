#include "net/opcodes.h"

#include <cstring>

namespace {
constexpr OpcodeInfo table[] = {
#define ZELVIK_OPCODE_ENTRY(name, route, client, model) {#name, Route::route, HandlerKind::client, HandlerKind::model},
    ZELVIK_OPCODES(ZELVIK_OPCODE_ENTRY)
#undef ZELVIK_OPCODE_ENTRY
};
static_assert(sizeof(table) / sizeof(table[0]) == NUM_MSG_TYPES, "one entry per opcode");
static_assert(NUM_MSG_TYPES == 42, "the protocol has 42 opcodes");
} // namespace

const OpcodeInfo* opcodeInfo(uint32_t opcode) { return opcode < NUM_MSG_TYPES ? &table[opcode] : nullptr; }

const char* opcodeName(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    return info ? info->name : "Received unknown opcode, it's more than max!";
}

bool isServerBound(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    if (!info || info->route != Route::Server || opcode == MSG_NULL_ACTION) return false;
    return std::strncmp(info->name, "CMSG_", 5) == 0 || std::strncmp(info->name, "HMSG_", 5) == 0;
}

bool isHostMessage(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    return info && std::strncmp(info->name, "HMSG_", 5) == 0;
}
