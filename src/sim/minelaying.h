// Where a side may lay a mine and what the mine is: shared by the player's
// Mines button and the computer players, so both follow one rule.
#pragma once

#include <cstdint>

#include "sim/mines.h"

struct World;
struct Halves;
struct StInfoFast;

enum class MineRefusal { none, badSide, offHalf, onPiece, tooMany };

// The words a refused player is told.
const char* mineRefusalText(MineRefusal r);

// How many of the mines down were laid by side.
int minesOf(const ClAllMines& mines, int side);

// A mine of the level at (x, y) must lie wholly on the table and on the side's
// own half, touch no piece, and the side must have fewer than the level's
// maximum down.
MineRefusal checkMine(const World& world, const Halves& halves, int side, const StInfoFast& level, double x,
                      double y);

// The mine side lays: it acts on the kinds given (as side sees them).
ClMine makeMine(int side, const StInfoFast& level, int32_t kinds, double x, double y);
