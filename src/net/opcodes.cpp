/*
 * Builds at compile time an info table with one entry per protocol row and a dense index from
 * opcode value to row, so each lookup is a bounds check plus two array reads. opcodeRow feeds
 * opcodeInfo, and the name, sender and match queries all go through it; a value past the last row
 * or in a gap gives -1, null or false.
 */
#include "net/opcodes.h"

namespace {
// The row's value, type and payload columns are dropped, because an entry's position already
// matches its row.
constexpr OpcodeInfo table[] = {
#define ZELVIK_OPCODE_ENTRY(name, value, sender, route, client, model, type, payload, extension, admit,      \
                            gate, inMatch)                                                                   \
    {#name,     Sender::sender, Route::route, HandlerKind::client, HandlerKind::model,                       \
     extension, Admit::admit,   Gate::gate,   InMatch::inMatch},
    ZELVIK_PROTOCOL(ZELVIK_OPCODE_ENTRY)
#undef ZELVIK_OPCODE_ENTRY
};
static_assert(sizeof(table) / sizeof(table[0]) == OPCODE_ROWS, "one entry per opcode");
static_assert(MSG_NULL_ACTION == 0 && SMSG_DISCONNECT == NUM_MSG_TYPES - 1, "the game has 42 opcodes");

// Value to row, -1 in the gaps.
struct RowIndex {
    int16_t row[OPCODE_LIMIT];
};
constexpr RowIndex makeRowIndex() {
    RowIndex r{};
    for (uint32_t v = 0; v < OPCODE_LIMIT; ++v)
        r.row[v] = -1;
    for (size_t i = 0; i < OPCODE_ROWS; ++i)
        r.row[opcodeValueAt[i]] = static_cast<int16_t>(i);
    return r;
}
constexpr RowIndex rowIndex = makeRowIndex();
// Example: opcode 50 gets -1 here, so opcodeInfo gives null and opcodeName gives the unknown text.
static_assert(rowIndex.row[NUM_MSG_TYPES] == -1 && rowIndex.row[FIRST_EXTENSION_OPCODE - 1] == -1,
              "42-63 are no opcodes");
} // namespace

int opcodeRow(uint32_t opcode) {
    return opcode < OPCODE_LIMIT ? rowIndex.row[opcode] : -1;
}

const OpcodeInfo* opcodeInfo(uint32_t opcode) {
    int row = opcodeRow(opcode);
    return row < 0 ? nullptr : &table[row];
}

const char* opcodeName(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    return info ? info->name : "Received unknown opcode, it's more than max!";
}

bool isServerBound(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    return info && (info->sender == Sender::ToServer || info->sender == Sender::FromHost);
}

bool isHostMessage(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    return info && info->sender == Sender::FromHost;
}

bool isMatchMessage(uint32_t opcode) {
    const OpcodeInfo* info = opcodeInfo(opcode);
    // Both SetUp and Play count, so CMSG_CANCEL (SetUp) and HMSG_GOAL (Play) go to the match.
    return info && info->inMatch != InMatch::Lobby;
}
