// Simulation records of a match: the pieces (dibs), the field with its columns
// and walls, and the world that holds them, with the two file loaders.
#pragma once

#include <cstdint>
#include <vector>

#include "math/myquaternion.h"
#include "math/myvector.h"
#include "sim/mines.h"

// Role bits by piece index.
enum : int32_t {
    role_none = 0,
    role_captain = 1,
    role_defender = 16,
    role_goalkeeper = 256,
    role_attacker = 4096,
};

// Team groups.
enum : int32_t {
    group_ball = 0,
    group_team1 = 1,
    group_team2 = 2,
    group_dead = 4,
};

// Radius of a column and half-thickness of a wall band.
constexpr double kColumnRadius = 5.0;

// Role of piece `index`: 0/5 goalkeeper, 1/6 attacker, 2,3/7,8 defender,
// 4/9 captain, none for the ball and beyond.
int32_t roleOfIndex(uint32_t index);

// One piece: a disc whose centre of mass may sit cdist away from its centre.
struct Piece {
    double r = 1.0;
    double m = 1.0;
    MyVector3<double> mpos;
    MyVector3<double> vel;
    double cdist = 0.0;
    double invMass = 1.0;
    MyMatrix3<double> inertia;
    MyMatrix3<double> invInertia;
    MyVector3<double> w; // always (0, 0, omega)
    MyQuaternion<double> orientation;
    MyVector3<double> offset; // centre of mass -> geometric centre, world frame
    bool moved = false;
    uint32_t index = 0;
    float life = 100.0f;
    int32_t group = group_ball;
    int32_t role = role_none;
    bool selected = false;
    bool hit = false;
    uint32_t prevGroup = 0;
    // Turn about z in radians, as setSpin and placeAt leave it.
    double angle = 0.0;
    // On the network clock a piece moves on from where it stood at anchorTime;
    // its state at any time is computed from there, never stepped, so that it
    // does not depend on where the match was stopped on the way.
    double anchorTime = 0.0;
    MyVector3<double> anchorPos;
    double anchorAngle = 0.0;

    // Ignored when |m| <= 0.001.
    void setMass(double mass);
    void setPosition(const MyVector3<double>& p);
    void setVelocity(const MyVector3<double>& v);
    void setAngularVelocity(const MyVector3<double>& omega);
    // Angular velocity omega about z, orientation phi radians, and the inertia
    // of the three-point disc model.
    void setSpin(double omega, double phi);

    // Straight-line move and first-order turn; velocity is constant between events.
    void integrate(float dt);
    // Same move with the exact rotation by |w| dt.
    void integrateExact(float dt);
    // integrate with a time step that keeps its double precision (the network
    // host and followers, whose clocks are absolute match times).
    void integrateBy(double dt);
    // Network clock: starts the straight-line motion afresh from the current
    // position and turn at time t (after its velocity or spin changed)...
    void anchorAt(double t);
    // ...and puts the piece where that motion has it at time t.
    void placeAt(double t);

    // Geometric centre of the disc.
    MyVector3<double> centre() const { return mpos + offset; }
};

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;
    uint32_t flag = 0; // 0: a visible column

    MyVector3<double> pos() const { return MyVector3<double>(x, y, z); }
};

// Wall flag: the ball passes through.
constexpr uint32_t kWallPassBall = 1;

struct Wall {
    uint32_t A = 0, B = 0;
    MyVector3<double> normal;
    double lineOffset = 0.0; // normal.p + lineOffset is the signed distance of p
    double maxLength = 10000.0;
    uint32_t flag = 0;
    float strength = 100000.0f; // seconds the wall still stands
};

// Recomputes normal and lineOffset; a wall longer than maxLength first has its
// point B pulled onto the segment at maxLength from A.
void computeWall(Wall& wall, const Point& A, Point& B);

struct Table {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pointCount = 0; // as read
    int32_t wallCount = 0;   // as read
    // A segment kept apart from the vectors; nothing in the field file sets it.
    Wall extraWall;
    Point extraA, extraB;
    std::vector<Point> points;
    std::vector<Wall> walls;
};

// Copy construction shares the mine list with the source; assignment copies the
// mines into the list the target already has (what a kick-off reset wants).
struct World {
    std::vector<Piece> dibs;
    Table table;
    ClAllMines mines;
    double simTime = 0.0;

    // Field file: width, height, points, walls. False on any error (reason in
    // the main log as a warning); the caller reports the failure.
    bool loadForm(const char* path);
    // Piece file. False on any error; the pieces read before it keep their values.
    bool loadArrangement(const char* path);

    // Integrates every piece by dt and adds dt to simTime.
    void advanceAll(float dt);
    // Integrates every piece exactly up to time t and sets simTime to t.
    void advanceAllExactTo(double t);
};
