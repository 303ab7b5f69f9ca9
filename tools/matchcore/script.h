// The scripted network matches that every build of the match core plays: a
// seed makes the pieces' spin and centres of mass and a list of kicks, casts
// and mines. Only integers come from the generator and every number is made
// from them by exact steps, so that every compiler gets the same script.
#pragma once

#include <cstdint>
#include <vector>

struct World;

// splitmix64: integer arithmetic only, the same on every machine.
class ScriptRandom {
public:
    explicit ScriptRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // An integer in [0, n); n > 0.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

struct ScriptAction {
    enum Kind { kick, cast, mine };
    Kind kind = kick;
    double t = 0.0;       // match time it is stamped with
    double arrival = 0.0; // when it reaches the match (late ones rewind it)
    int piece = 0;        // kicked piece, or a cast's target
    double vx = 0.0, vy = 0.0;
    int side = 1, spell = 0, level = 0, caster = 0;
    double x = 0.0, y = 0.0; // a mine's place
};

// What the script needs to know of the match it is made for.
struct ScriptTable {
    double width = 0.0, height = 0.0;
    int pieces = 0;
    int spells = 0;      // entries of the spell file
    int minesSpell = -1; // the Mines entry, -1 without one
};

// Gives every piece a spin, a turn and a centre of mass off its centre.
void shapePieces(uint64_t seed, World& world);

// Actions stamped from 0 to until, in order of their stamps.
std::vector<ScriptAction> makeScript(uint64_t seed, const ScriptTable& table, double until);
