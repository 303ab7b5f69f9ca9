// The extensions this build knows, by the name and version they carry in
// SMSG_EXTENSIONS and CMSG_EXTENSIONS, and the bit each takes in a peer's set.
#pragma once

#include <cstdint>
#include <string>

enum ExtensionBit : uint32_t {
    EXT_MATCH_CLOCK = 1u << 0, // SMSG_MATCH_CLOCK
    EXT_END_REASON = 1u << 1,  // SMSG_END_REASON
    EXT_RESUME = 1u << 2,      // tokens, CMSG_RESUME, the grace and the match rebuild
    EXT_HANDOVER = 1u << 3,    // SMSG_TAKE_MODEL: the guest runs the model when the host's line drops
    EXT_SPECTATE = 1u << 4,    // the running matches and watching one of them, delayed
    EXT_RECORDS = 1u << 5,     // the record of the player's last match, on request
    EXT_MAPS = 1u << 6,        // the host's choice of field and formation
    EXT_SPELLS =
        1u << 8, // casts on the match clock: CMSG_CAST, SMSG_CAST, SMSG_CAST_REFUSED, SMSG_MATCH_MAGIC
    EXT_RATINGS = 1u << 9, // ratings after a match and in the lobby, the ranking, the history
    EXT_MINES = 1u << 10,  // mines on the match clock: CMSG_MINE, SMSG_MINE (with spells)
    EXT_ROOMS =
        1u << 11, // the lobby's rooms: which one, the count online, changing rooms, invitations by name
    EXT_CLOCK =
        1u << 12, // the clock measured over the connection: CMSG_CLOCK, SMSG_CLOCK (browsers have no UDP)
    EXT_COMMUNITY = 1u << 16, // players protect themselves: blocks, reports, a new password
};

struct KnownExtension {
    const char* name;
    uint32_t version;
    uint32_t bit;
};

inline constexpr KnownExtension knownExtensions[] = {
    {"match-clock", 1, EXT_MATCH_CLOCK},
    {"end-reason", 1, EXT_END_REASON},
    {"resume", 1, EXT_RESUME},
    {"handover", 1, EXT_HANDOVER},
    {"spectate", 1, EXT_SPECTATE},
    {"records", 1, EXT_RECORDS},
    {"maps", 1, EXT_MAPS},
    {"spells", 1, EXT_SPELLS},
    {"ratings", 1, EXT_RATINGS},
    {"mines", 1, EXT_MINES},
    {"rooms", 1, EXT_ROOMS},
    {"clock", 1, EXT_CLOCK},
    {"community", 1, EXT_COMMUNITY},
};

// The name of a known bit, "" for any other.
inline const char* extensionName(uint32_t bit) {
    for (const KnownExtension& e : knownExtensions)
        if (bit == e.bit)
            return e.name;
    return "";
}

// The bit of a known name, 0 for any other.
inline uint32_t extensionBit(const std::string& name) {
    for (const KnownExtension& e : knownExtensions)
        if (name == e.name)
            return e.bit;
    return 0;
}
