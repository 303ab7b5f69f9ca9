/*
 * Keeps the wall quads the field's drawing shows in step with the table's walls and lets walls run
 * out. Each wall's strength counts down by dt; a spent wall is removed with its quad, and so is
 * each end column that no other wall uses, after which every wall index above it is shifted down.
 */
#include "sim/otable.h"

OTable::OTable(Table& table) : table_(&table), width_(table.width), height_(table.height) {
    rebuildQuads();
}

OTable::WallQuad OTable::quadOf(const Wall& w) const {
    WallQuad q;
    const std::vector<Point>& pts = table_->points;
    // A wall whose end index lies beyond the column list gets a quad left as it was built.
    if (w.A >= pts.size() || w.B >= pts.size())
        return q;
    MyVector3<double> a = pts[w.A].pos(), b = pts[w.B].pos();
    MyVector3<double> n = w.normal * kColumnRadius;
    q.corners[0] = a + n;
    q.corners[1] = a - n;
    q.corners[2] = b - n;
    q.corners[3] = b + n;
    return q;
}

void OTable::rebuildQuads() {
    wallQuads_.clear();
    wallQuads_.reserve(table_->walls.size());
    for (const Wall& w : table_->walls)
        wallQuads_.push_back(quadOf(w));
}

void OTable::rebuildIfNeeded() {
    // Only the counts are compared, so a wall replaced by another leaves the old quad in place.
    if (wallQuads_.size() != table_->walls.size())
        rebuildQuads();
}

void OTable::update(float dt) {
    rebuildIfNeeded();
    std::vector<Wall>& walls = table_->walls;
    // The index moves on only when no wall was removed, because erasing moves the next wall into
    // place i.
    for (size_t i = 0; i < walls.size();) {
        walls[i].strength -= dt;
        if (walls[i].strength <= 0.0f) {
            removeWall(i);
            wallsChanged = true;
        } else {
            ++i;
        }
    }
}

void OTable::removeWall(size_t index) {
    std::vector<Point>& pts = table_->points;
    std::vector<Wall>& walls = table_->walls;
    Wall gone = walls[index];
    walls.erase(walls.begin() + long(index));
    // The quads are erased at the same index, so quad i keeps belonging to wall i.
    wallQuads_.erase(wallQuads_.begin() + long(index));
    if (gone.A >= pts.size() || gone.B >= pts.size())
        return;
    Point endA = pts[gone.A], endB = pts[gone.B];

    // Columns are matched by coordinates, so every copy of an end point that no wall uses goes.
    auto sameAs = [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
    auto usedByAWall = [&](uint32_t k) {
        for (const Wall& w : walls)
            if (w.A == k || w.B == k)
                return true;
        return false;
    };
    // Columns at the removed wall's ends go, but not one that another wall still
    // stands on: erasing it would leave that wall pointing at another column.
    for (size_t k = 0; k < pts.size();) {
        if ((sameAs(pts[k], endA) || sameAs(pts[k], endB)) && !usedByAWall(uint32_t(k))) {
            pts.erase(pts.begin() + long(k));
            // Each wall end past the erased column moves down one, so that it keeps naming the
            // same point.
            for (Wall& w : walls) {
                if (w.A > k)
                    --w.A;
                if (w.B > k)
                    --w.B;
            }
        } else {
            ++k;
        }
    }
}
