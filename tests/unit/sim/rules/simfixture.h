// Small worlds for the match-logic tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/world.h"

namespace simtest {

inline int roleOf(int index) {
    switch (index) {
    case 0:
    case 5:
        return 256;
    case 1:
    case 6:
        return 4096;
    case 2:
    case 3:
    case 7:
    case 8:
        return 16;
    case 4:
    case 9:
        return 1;
    default:
        return 0;
    }
}

// Eleven pieces of radius 20 and mass 1 at rest on a 1000 x 600 field: side 1
// in the lower half, side 2 in the upper half, the ball (10) in the middle.
inline World makeWorld() {
    World w;
    w.table.width = 1000;
    w.table.height = 600;
    w.dibs.resize(11);
    for (int i = 0; i < 11; ++i) {
        Piece& d = w.dibs[i];
        d.index = static_cast<uint32_t>(i);
        d.r = 20.0;
        d.setMass(1.0);
        d.group = i < 5 ? 1 : (i < 10 ? 2 : 0);
        d.prevGroup = static_cast<uint32_t>(d.group);
        d.role = roleOf(i);
        d.life = 100.0f;
        const double x = 100.0 + 150.0 * (i % 5);
        const double y = i < 5 ? 150.0 : (i < 10 ? 450.0 : 300.0);
        d.mpos = MyVector3<double>(i == 10 ? 500.0 : x, y, 0.0);
        d.moved = false;
    }
    return w;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path =
        std::string(ZELVIK_BINARY_DIR) + "/simlogic_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The eleven pieces of makeWorld in a 1000 x 600 box whose two ends (y = 0 and
// y = 600) let the ball through.
inline World boxWorld() {
    World w = makeWorld();
    const double xy[4][2] = {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}};
    for (auto& p : xy) {
        Point pt;
        pt.x = p[0];
        pt.y = p[1];
        w.table.points.push_back(pt);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        Wall wall;
        wall.A = i;
        wall.B = (i + 1) % 4;
        wall.flag = (i % 2 == 0) ? kWallPassBall : 0; // 0-1 and 2-3 are the ends
        computeWall(wall, w.table.points[wall.A], w.table.points[wall.B]);
        w.table.walls.push_back(wall);
    }
    w.table.pointCount = 4;
    w.table.wallCount = 4;
    return w;
}

} // namespace simtest
