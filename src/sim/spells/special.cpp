/*
 * Maps kind and role names to their bit values by a linear search of small static tables, and
 * gives the kind bits a piece carries as side 1 or 2 sees it. spellKindBitsFor can return a living
 * and a dead bit together, while mineKindBitFor returns one bit or none.
 */
#include "sim/spells/special.h"

#include <cstring>

#include "sim/world.h"

int32_t kindByName(const char* name) {
    static const struct {
        const char* name;
        int32_t bit;
    } kinds[] = {{"team_my", team_my},
                 {"team_rival", team_rival},
                 {"team_ball", team_ball},
                 {"team_my_dead", team_my_dead},
                 {"team_rival_dead", team_rival_dead},
                 {"team_ball_dead", team_ball_dead}};
    // The match is exact and case-sensitive; an unknown name falls through to 0, which is the same
    // as no kind.
    for (const auto& k : kinds)
        if (std::strcmp(k.name, name) == 0)
            return k.bit;
    return 0;
}

int32_t roleByName(const char* name) {
    static const struct {
        const char* name;
        int32_t value;
    } roles[] = {{"none", 0}, {"attacker", 4096}, {"captain", 1}, {"defender", 16}, {"goalkeeper", 256}};
    // These values equal role_none through role_attacker, so a name maps onto the same bits
    // roleOfIndex hands out.
    for (const auto& r : roles)
        if (std::strcmp(r.name, name) == 0)
            return r.value;
    return 0;
}

// Example: side 1 and a piece with group 4 and prevGroup 2. Group 4 matches none of 1, 2 or 0, so
// the living part is 0, and the dead part from prevGroup gives team_rival_dead, 65536.
int32_t spellKindBitsFor(const Piece& d, int side) {
    const int my = teamOf(side);
    const int rival = rivalOf(side);
    auto living = [my, rival](int group, int32_t mine, int32_t theirs, int32_t ball) -> int32_t {
        if (group == my)
            return mine;
        if (group == rival)
            return theirs;
        if (group == 0)
            return ball;
        return 0;
    };
    int32_t bits = living(d.group, team_my, team_rival, team_ball);
    if (d.group == 4)
        bits |= living(static_cast<int>(d.prevGroup), team_my_dead, team_rival_dead, team_ball_dead);
    return bits;
}

int32_t mineKindBitFor(const Piece& d, int side) {
    const int my = teamOf(side);
    const int rival = rivalOf(side);
    const bool dead = d.group == 4;
    const int group = dead ? static_cast<int>(d.prevGroup) : d.group;
    if (group == 0)
        return dead ? team_ball_dead : team_ball;
    if (group == my)
        return dead ? team_my_dead : team_my;
    if (group == rival)
        return dead ? team_rival_dead : team_rival;
    return 0;
}
