/*
 * Maps a rating to a player level, picks the spell level that player level reaches, and turns cast
 * refusals into text. SpellBudget keeps each side's mana and, per spell, the match time from which
 * it may be cast again. Call reset first to size the ready times. Call check before charge,
 * because charge tests nothing itself.
 */
#include "sim/spellbudget.h"

#include "sim/spells/clspell.h"

#include <cmath>

int playerLevelFor(double rating) {
    // A NaN rating fails the self-comparison and gets level 1.
    if (!(rating == rating))
        return 1;
    // Each 100 points above 1000 is one level, clamped to 1..10. For example, 1550 gives
    // floor(5.5) = 5, and 900 gives -1, which becomes 1.
    const double level = std::floor((rating - 1000.0) / 100.0);
    return level < 1.0 ? 1 : level > 10.0 ? 10 : static_cast<int>(level);
}

// Gives the last index whose begin is at most playerLevel, or -1 when no level qualifies.
int spellLevelFor(const ClSpell& spell, int playerLevel) {
    int found = -1;
    for (std::size_t i = 0; i < spell.levels.size(); ++i)
        if (spell.levels[i].begin <= playerLevel)
            found = static_cast<int>(i);
    return found;
}

const char* castRefusalText(CastRefusal r) {
    switch (r) {
    case CastRefusal::none:
        return "";
    case CastRefusal::unknownSpell:
        return "no such spell";
    case CastRefusal::badLevel:
        return "that level of the spell is not yours";
    case CastRefusal::badSide:
        return "only a player of the match may cast";
    case CastRefusal::noMana:
        return "not enough mana";
    case CastRefusal::coolingDown:
        return "the spell is cooling down";
    }
    return "refused";
}

void SpellBudget::reset(std::size_t spells) {
    mana_ = {{kStartMana, kStartMana}};
    for (auto& r : ready_)
        r.assign(spells, 0.0);
}

// The tests run in this order, so only the first failing one is reported. A spell counts only if
// both the book and the sizes set by reset cover it.
CastRefusal SpellBudget::check(const SpellList& book, int side, int spell, int level, double t) const {
    if (side != 1 && side != 2)
        return CastRefusal::badSide;
    if (spell < 0 || static_cast<std::size_t>(spell) >= book.size() ||
        static_cast<std::size_t>(spell) >= ready_[0].size())
        return CastRefusal::unknownSpell;
    const ClSpell& s = *book[static_cast<std::size_t>(spell)];
    if (level < 0 || static_cast<std::size_t>(level) >= s.levels.size())
        return CastRefusal::badLevel;
    if (mana_[side - 1] < s.levels[static_cast<std::size_t>(level)].cost_mana)
        return CastRefusal::noMana;
    if (t < ready_[side - 1][static_cast<std::size_t>(spell)])
        return CastRefusal::coolingDown;
    return CastRefusal::none;
}

// Spends the level's mana and makes the spell ready again at t plus its cooldown.
void SpellBudget::charge(const SpellList& book, int side, int spell, int level, double t) {
    const StInfoFast& l = book[static_cast<std::size_t>(spell)]->levels[static_cast<std::size_t>(level)];
    mana_[side - 1] -= l.cost_mana;
    ready_[side - 1][static_cast<std::size_t>(spell)] = t + static_cast<double>(l.cooldown);
}

int32_t SpellBudget::mana(int side) const {
    return side == 1 || side == 2 ? mana_[side - 1] : 0;
}

double SpellBudget::readyAt(int side, int spell) const {
    // The side test runs before ready_ is indexed. Anything out of range reads as 0.0, meaning
    // ready at once.
    if ((side != 1 && side != 2) || spell < 0 || static_cast<std::size_t>(spell) >= ready_[side - 1].size())
        return 0.0;
    return ready_[side - 1][static_cast<std::size_t>(spell)];
}
