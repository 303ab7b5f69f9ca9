/*
 * Decides whether a side may lay a mine of a given level at a point, and builds the mine it lays.
 * checkMine runs its tests in a fixed order (side, table and half, overlap with a piece, mines
 * already down), and the first that fails names the refusal; mineRefusalText turns that into the
 * player's message.
 */
#include "sim/minelaying.h"

#include "sim/halves.h"
#include "sim/spells/clspell.h"
#include "sim/world.h"

const char* mineRefusalText(MineRefusal r) {
    switch (r) {
    case MineRefusal::none:
        return "";
    case MineRefusal::badSide:
        return "Only a player can lay a mine";
    case MineRefusal::offHalf:
        return "A mine goes on your own half of the table";
    case MineRefusal::onPiece:
        return "A mine cannot go on a piece";
    case MineRefusal::tooMany:
        return "You have as many mines down as you may";
    }
    return "";
}

int minesOf(const ClAllMines& mines, int side) {
    int n = 0;
    for (const ClMine& m : mines.list())
        if (m.side == side)
            ++n;
    return n;
}

MineRefusal checkMine(const World& world, const Halves& halves, int side, const StInfoFast& level, double x,
                      double y) {
    if (side != 1 && side != 2)
        return MineRefusal::badSide;
    const double radius = static_cast<double>(level.radial);
    // The table test uses the mine's radius, so the whole disc must fit; the half test looks at
    // the centre alone.
    if (!halves.onTable(x, y, radius) || !halves.onHalf(side, x, y))
        return MineRefusal::offHalf;
    for (const Piece& d : world.dibs) {
        // Overlap is tested on squared distances: a piece of r 10 and a mine of radius 5 whose
        // centres are 14 apart give 196 < 225, so onPiece.
        const double dx = d.mpos.x - x, dy = d.mpos.y - y, reach = d.r + radius;
        if (dx * dx + dy * dy < reach * reach)
            return MineRefusal::onPiece;
    }
    if (minesOf(world.mines, side) >= level.max)
        return MineRefusal::tooMany;
    return MineRefusal::none;
}

// Copies the level's radius, lifetime and damage; expires keeps its default, and the mine is not
// added to any list here.
ClMine makeMine(int side, const StInfoFast& level, int32_t kinds, double x, double y) {
    ClMine m;
    m.x = x;
    m.y = y;
    m.radius = level.radial;
    m.kindMask = kinds;
    m.lifetime = level.time_action;
    m.damage = level.damage;
    m.side = side;
    return m;
}
