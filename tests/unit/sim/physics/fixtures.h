// Small worlds for the physics and loader tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/world.h"

namespace fx {

// A file under the build tree with the given bytes; removed with the object.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes)
        : path_(std::string(ZELVIK_BINARY_DIR) + "/physics-test-" + std::to_string(::getpid()) + "-" + name) {
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A closed box from (0,0) to (w,h): columns at the corners, walls 0-1, 1-2, 2-3, 3-0.
inline void makeBox(World& world, double w, double h, uint32_t wallFlag = 0) {
    Table& t = world.table;
    t.width = uint32_t(w);
    t.height = uint32_t(h);
    t.points.clear();
    t.walls.clear();
    const double xy[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (auto& p : xy) {
        Point pt;
        pt.x = p[0];
        pt.y = p[1];
        t.points.push_back(pt);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        Wall wall;
        wall.A = i;
        wall.B = (i + 1) % 4;
        wall.flag = wallFlag;
        computeWall(wall, t.points[wall.A], t.points[wall.B]);
        t.walls.push_back(wall);
    }
    t.pointCount = 4;
    t.wallCount = 4;
}

inline Piece& addDib(World& world, int group, double r, double m, MyVector3<double> pos,
                     MyVector3<double> vel, double cdist = 0.0, double phi = 0.0, double omega = 0.0) {
    Piece d;
    d.index = uint32_t(world.dibs.size());
    d.group = group;
    d.prevGroup = uint32_t(group);
    d.r = r;
    d.setMass(m);
    d.mpos = pos;
    d.vel = vel;
    d.cdist = cdist;
    d.role = roleOfIndex(d.index);
    d.setSpin(omega, phi);
    world.dibs.push_back(d);
    return world.dibs.back();
}

inline MyVector3<double> v3(double x, double y) {
    return MyVector3<double>(x, y, 0.0);
}

// Deterministic numbers for busy tables.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : s_(seed) {}
    double uniform(double lo, double hi) {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * double(s_ >> 11) / double(1ull << 53);
    }

private:
    uint64_t s_;
};

// Eleven pieces on a 1000 x 600 closed table, on a grid so that none overlap,
// kicked hard in pseudo-random directions. withSpin adds offset centres of mass
// and spin.
inline void makeBusyTable(World& world, uint64_t seed, bool withSpin) {
    makeBox(world, 1000, 600);
    Lcg rng(seed);
    for (int i = 0; i < 11; ++i) {
        double x = 120 + 180 * (i % 5), y = 120 + 180 * (i / 5);
        double r = i == 10 ? 12 : 20;
        double m = i == 10 ? 1 : 3;
        double angle = rng.uniform(0, 6.283185307179586);
        double speed = rng.uniform(300, 500);
        double cdist = withSpin && i != 10 ? rng.uniform(0, 6) : 0.0;
        double omega = withSpin ? rng.uniform(-8, 8) : 0.0;
        int group = i == 10 ? 0 : (i < 5 ? 1 : 2);
        addDib(world, group, r, m, v3(x, y), v3(speed * std::cos(angle), speed * std::sin(angle)), cdist,
               rng.uniform(0, 6.28), omega);
    }
}

// Linear plus spin energy (the spin about z uses the body's Izz).
inline double kineticEnergy(const World& world) {
    double e = 0;
    for (const Piece& d : world.dibs)
        e += 0.5 * d.m * d.vel.lengthSquared() + 0.5 * d.w.z * d.w.z * d.inertia.m[8];
    return e;
}

} // namespace fx
