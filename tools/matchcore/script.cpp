/*
 * Makes a seed's script with a splitmix64 generator that yields only integers. Spins, centres of
 * mass, times, speeds and places are all made from those integers by fixed arithmetic. shapePieces
 * starts its own generator from the seed xored with a constant, so the pieces' shape and the
 * action list come from separate streams.
 */
#include "script.h"

#include "sim/world.h"

uint64_t ScriptRandom::next() {
    // Each call adds a fixed odd step to the state and mixes it with shifts, xors and multiplies.
    // Unsigned arithmetic wraps modulo 2^64, so every machine gets the same numbers.
    state_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// One generator call a statement: g++ and em++ evaluate arguments in
// different orders.
void shapePieces(uint64_t seed, World& world) {
    ScriptRandom rnd(seed ^ 0x5eedull);
    for (Piece& d : world.dibs) {
        // Each piece draws in a fixed order: offset, spin rate, then turn. Any change to that
        // order or count shifts every later piece, and so every digest.
        const int tenths = rnd.below(5); // 0 to 0.4 of the radius
        d.cdist = d.r * tenths / 10.0;
        // omega runs from -12 to 12, giving a spin of -6 to 6 in steps of 0.5; phi runs from 0 to
        // 100, giving 0 to 6.25 in steps of 1/16.
        const int omega = rnd.below(25) - 12;
        const int phi = rnd.below(101);
        d.setSpin(omega / 2.0, phi / 16.0);
    }
}

namespace {

// A velocity component of -900 to 900 in steps of 1/4.
double speed(ScriptRandom& rnd) {
    // 7201 values from -3600 to 3600 quarters give -900 to 900.
    const int quarters = rnd.below(7201) - 3600;
    return quarters / 4.0;
}

} // namespace

std::vector<ScriptAction> makeScript(uint64_t seed, const ScriptTable& table, double until) {
    ScriptRandom rnd(seed);
    std::vector<ScriptAction> script;
    double t = 0.0;
    for (;;) {
        // The loop ends at the first stamp past until, so stamps rise strictly and none is above
        // until.
        const int gap = 1 + rnd.below(96); // 1/32 s to 3 s
        t += gap / 32.0;
        if (t > until)
            break;
        ScriptAction a;
        a.t = t;
        // A quarter of them come up to 1/4 s late.
        const bool isLate = rnd.below(4) == 0;
        // late is 0 to 8 thirty-seconds, at most 0.25 s.
        const int late = isLate ? rnd.below(9) : 0;
        a.arrival = t + late / 32.0;
        const int what = rnd.below(10);
        // what 0 to 5 gives a kick, 6 or 7 a cast, and 8 or 9 a mine. With no spells every action
        // is a kick; with no Mines entry, 8 and 9 also give casts.
        if (what < 6 || table.spells == 0) {
            a.kind = ScriptAction::kick;
            a.piece = rnd.below(table.pieces);
            a.vx = speed(rnd);
            a.vy = speed(rnd);
        } else {
            a.side = 1 + rnd.below(2);
            a.level = rnd.below(3);
            if (what < 8 || table.minesSpell < 0) {
                a.kind = ScriptAction::cast;
                a.spell = rnd.below(table.spells);
                // Side 1 casts with pieces 0 to 4 and side 2 with pieces 5 to 9.
                a.caster = (a.side - 1) * 5 + rnd.below(5);
                a.piece = rnd.below(table.pieces); // the target
            } else {
                a.kind = ScriptAction::mine;
                a.spell = table.minesSpell;
                // A mine's place is whole numbers from 0 to the table's width and height,
                // inclusive.
                const int x = rnd.below(static_cast<int>(table.width) + 1);
                const int y = rnd.below(static_cast<int>(table.height) + 1);
                a.x = x;
                a.y = y;
            }
        }
        script.push_back(a);
    }
    return script;
}
