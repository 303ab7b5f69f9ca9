/*
 * Measures a kick-off world: the bounding box of the table's points, then the mean centres of
 * pieces 0 to 4 and 5 to 9, which give the axis the sides face along and which side is low.
 * onTable, onHalf and placement all refuse until measure has succeeded.
 */
#include "sim/halves.h"

#include "sim/world.h"

#include <algorithm>
#include <cmath>

bool Halves::measure(const World& world) {
    *this = Halves();
    if (world.table.points.empty() || world.dibs.size() < 10)
        return false;
    minX = maxX = world.table.points[0].x;
    minY = maxY = world.table.points[0].y;
    for (const Point& p : world.table.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    double c1[2] = {0, 0}, c2[2] = {0, 0};
    for (int i = 0; i < 10; ++i) {
        const MyVector3<double> c = world.dibs[static_cast<std::size_t>(i)].centre();
        double* t = i < 5 ? c1 : c2;
        t[0] += c.x / 5;
        t[1] += c.y / 5;
    }
    // The axis with the larger gap between the two means wins, y on a tie. Example: means (100,
    // 80) and (110, 520) give a y gap of 440 against 10, so axis 1 and side 1 low.
    axis = std::fabs(c1[1] - c2[1]) >= std::fabs(c1[0] - c2[0]) ? 1 : 0;
    middle = axis ? (minY + maxY) / 2 : (minX + maxX) / 2;
    side1Low = c1[axis] < c2[axis];
    valid = true;
    return true;
}

bool Halves::onTable(double x, double y, double r) const {
    return valid && std::isfinite(x) && std::isfinite(y) && x - r >= minX && x + r <= maxX && y - r >= minY &&
           y + r <= maxY;
}

bool Halves::onHalf(int side, double x, double y) const {
    if (!valid || (side != 1 && side != 2) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    const double along = axis ? y : x;
    const bool ownLow = (side == 1) == side1Low;
    // A point exactly on middle belongs to both halves.
    return ownLow ? along <= middle : along >= middle;
}

Halves::Placement Halves::placement(int side, double x, double y, double r) const {
    if (!onTable(x, y, r))
        return Placement::offTable;
    return onHalf(side, x, y) ? Placement::ok : Placement::otherHalf;
}
