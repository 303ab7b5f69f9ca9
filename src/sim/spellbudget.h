// What each side of a network match may still cast: its mana and the moment
// each spell is ready again. The match keeps one, and the server keeps its
// own from the casts it stamps, in the same order, so both always agree on
// which cast is allowed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ClSpell;

using SpellList = std::vector<std::unique_ptr<ClSpell>>;

enum class CastRefusal { none, unknownSpell, badLevel, badSide, noMana, coolingDown };

// A player's level from the rating: one level per 100 points above 1000,
// from 1 to 10.
int playerLevelFor(double rating);
// The level of a spell a player of this level casts: the last of its levels
// that the player's level unlocks (the file lists them by the level that
// unlocks them); -1 when none is.
int spellLevelFor(const ClSpell& spell, int playerLevel);

// The words a refused player is told.
const char* castRefusalText(CastRefusal r);

class SpellBudget {
public:
    static constexpr int32_t kStartMana = 100;

    // Full mana and every spell ready, for a list of this many spells.
    void reset(std::size_t spells);
    CastRefusal check(const SpellList& book, int side, int spell, int level, double t) const;
    // Spends the level's mana and starts its cooldown at t (after check).
    void charge(const SpellList& book, int side, int spell, int level, double t);

    int32_t mana(int side) const;
    // Match time at which the spell can be cast again; 0 when never cast.
    double readyAt(int side, int spell) const;

private:
    std::array<int32_t, 2> mana_{{kStartMana, kStartMana}};
    std::array<std::vector<double>, 2> ready_;
};
