// Which half of a field belongs to which side: the halves are split across the
// axis along which the two sides' kick-off centres lie apart, at the middle of
// the table's points.
#pragma once

struct World;

struct Halves {
    // From a kick-off world with its points and at least ten pieces (0-4 side
    // 1, 5-9 side 2); false, leaving it invalid, for anything less.
    bool measure(const World& kickOff);

    // A disc of radius r at (x, y) lies wholly within the table's points.
    bool onTable(double x, double y, double r) const;
    // (x, y) lies on the half of side 1 or 2 (the middle line counts for both).
    bool onHalf(int side, double x, double y) const;

    // Where a player of side 1 or 2 may put a piece of radius r before a
    // match: the disc wholly within the table's points (touching the edge is
    // in) and its centre on the side's own half. The game's set-up and the
    // server's ready check both ask this, so they never disagree.
    enum class Placement { ok, offTable, otherHalf };
    Placement placement(int side, double x, double y, double r) const;

    bool valid = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int axis = 1; // 0: x, 1: y
    double middle = 0;
    bool side1Low = true; // side 1 owns the half below the middle
};
