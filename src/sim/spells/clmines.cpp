#include "sim/spells/clmines.h"

#include <cstdio>

#include "sim/minelaying.h"
#include "sim/spells/special.h"
#include "sim/spells/spellwidget.h"
#include "sim/world.h"

bool ClMines::checkLevel(const StInfoFast& level, std::string* why) const {
    if (!ClSpell::checkLevel(level, why))
        return false;
    // A mine of no size or no life would never go off.
    if (!(level.radial > 0.0f) || !(level.time_action > 0.0f) || level.max < 1) {
        if (why)
            *why = "a mine needs a radial, a time_action and a max above 0";
        return false;
    }
    return true;
}

bool ClMines::offered() const {
    // Online a mine goes to the server for its stamp: only where it takes them.
    return levelValid() && context_.world && context_.halves.valid &&
           (!context_.castSink || context_.mineSink);
}

void ClMines::castAt(int, double x, double y) {
    if (!armed || cooldownLeft > 0.0f || !offered())
        return;
    const StInfoFast& level = levels[static_cast<std::size_t>(currentLevel)];
    if (context_.player.mana < level.cost_mana)
        return;
    const int side = context_.player.team();
    const MineRefusal r = checkMine(*context_.world, context_.halves, side, level, x, y);
    if (r != MineRefusal::none) {
        refusal_ = mineRefusalText(r);
        ++refusals_;
        return; // still armed: the player clicks somewhere else
    }
    refusal_.clear();
    if (context_.mineSink) {
        // The match lays it once stamped; mana and cooldown come from there.
        armed = false;
        if (button_)
            button_->setTagged(false);
        context_.mineSink(x, y);
        return;
    }
    context_.world->mines.add(makeMine(side, level, teamMask, x, y));
    charge(level);
}

std::string ClMines::strengthText(const StInfoFast& level) const {
    char text[64];
    std::snprintf(text, sizeof text, "Damage: %g, at most %d", static_cast<double>(level.damage), level.max);
    return text;
}
