// The local player's record and the kind bits that select which pieces an
// effect (spell, mine) applies to.
#pragma once

#include <cstdint>

struct Piece;

// Kind bits of a piece, as the spell and mine files name them.
enum : int32_t {
    team_ball = 1,
    team_my = 16,
    team_rival = 256,
    team_my_dead = 4096,
    team_rival_dead = 65536,
    team_ball_dead = 1048576,
};

// Bit of a kind name, 0 for an unknown name.
int32_t kindByName(const char* name);
// Value of a role name ("none", "attacker", "captain", "defender",
// "goalkeeper"), 0 for "none" and for an unknown name.
int32_t roleByName(const char* name);

// The team group of side 1 or 2, and the other side's; -1 for any other side.
inline int teamOf(int side) {
    return side == 1 || side == 2 ? side : -1;
}
inline int rivalOf(int side) {
    return side == 1 ? 2 : side == 2 ? 1 : -1;
}

// The local player of a match: the level that unlocks spell levels, the mana
// the spells spend and the side he plays. Each match's spells keep their own.
struct PlayerState {
    int32_t level = 7;
    int32_t mana = 100;
    int32_t side = 1; // the team group the local player controls

    int team() const { return teamOf(side); }
    int rival() const { return rivalOf(side); }
};

// Kind bits of a piece as the player of side 1 or 2 sees it: the living kind
// from its group and, for a dead piece (group 4), the dead kind from its group
// before death. Any other side sees only the ball's kinds.
int32_t spellKindBitsFor(const Piece& d, int side);

// Kind bit of a piece as a mine laid by side 1 or 2 sees it: one bit from the
// group, or for a dead piece from prevGroup; 0 when the group is none of ball,
// my team, rival team.
int32_t mineKindBitFor(const Piece& d, int side);
