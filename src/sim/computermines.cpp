#include "sim/computermines.h"

#include <cmath>

#include "sim/halves.h"
#include "sim/minelaying.h"
#include "sim/spells/clspell.h"
#include "sim/world.h"

void ComputerMines::reset() {
    *this = ComputerMines();
}

bool ComputerMines::update(float dt, World& world, const Halves& halves, const ClSpell* mines, int side) {
    cooldown_ -= dt;
    think_ -= dt;
    if (think_ > 0.0f)
        return false;
    think_ = kThinkPeriod;
    if (!mines || !mines->levelValid() || cooldown_ > 0.0f || !halves.valid || (side != 1 && side != 2))
        return false;
    const StInfoFast& level = mines->levels[static_cast<std::size_t>(mines->currentLevel)];
    if (mana_ < static_cast<float>(level.cost_mana))
        return false;

    // The own goal: the middle of the own end of the table.
    const int a = halves.axis;
    const bool ownLow = (side == 1) == halves.side1Low;
    double goal[2];
    goal[a] = ownLow ? (a ? halves.minY : halves.minX) : (a ? halves.maxY : halves.maxX);
    goal[1 - a] = a ? (halves.minX + halves.maxX) / 2 : (halves.minY + halves.maxY) / 2;

    // The living rival piece on the own half nearest the own goal.
    const int rival = side == 1 ? 2 : 1;
    const Piece* threat = nullptr;
    double best = 0.0;
    for (const Piece& d : world.dibs) {
        if (d.group != rival || !halves.onHalf(side, d.mpos.x, d.mpos.y))
            continue;
        const double dx = d.mpos.x - goal[0], dy = d.mpos.y - goal[1];
        const double dist = dx * dx + dy * dy;
        if (!threat || dist < best) {
            threat = &d;
            best = dist;
        }
    }
    if (!threat)
        return false;

    // On its way to the goal: from a third of the way on, nearer the goal each try.
    for (double f : {0.35, 0.5, 0.65, 0.8}) {
        const double x = threat->mpos.x + (goal[0] - threat->mpos.x) * f;
        const double y = threat->mpos.y + (goal[1] - threat->mpos.y) * f;
        if (checkMine(world, halves, side, level, x, y) != MineRefusal::none)
            continue;
        world.mines.add(makeMine(side, level, mines->teamMask, x, y));
        mana_ -= static_cast<float>(level.cost_mana);
        cooldown_ = level.cooldown;
        return true;
    }
    return false;
}
