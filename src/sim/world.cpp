/*
 * Moves the pieces of a match and loads the field and piece files. The loaders read "key=value"
 * records through LineReader, which skips comment lines and tracks line numbers for warnings, and
 * they fill World's table and dibs. Pieces move in straight lines at constant velocity. Their turn
 * comes from a first-order quaternion step, an exact axis-angle rotation, or, on the network
 * clock, a recomputation from an anchor time. computeWall turns a wall's two points into a line
 * equation.
 */
#include "sim/world.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"

// Indices 0–4 and 5–9 get the same role at the same place in each group of five; any index from 10
// up gets role_none.
int32_t roleOfIndex(uint32_t index) {
    switch (index) {
    case 0:
    case 5:
        return role_goalkeeper;
    case 1:
    case 6:
        return role_attacker;
    case 2:
    case 3:
    case 7:
    case 8:
        return role_defender;
    case 4:
    case 9:
        return role_captain;
    default:
        return role_none;
    }
}

// ---------------------------------------------------------------------------
// Piece

void Piece::setMass(double mass) {
    // Refusing near-zero masses keeps invMass finite; m, invMass and moved then stay as they were.
    if (std::fabs(mass) <= 0.001)
        return;
    m = mass;
    invMass = 1.0 / mass;
    moved = true;
}

void Piece::setPosition(const MyVector3<double>& p) {
    mpos = p;
    moved = true;
}

void Piece::setVelocity(const MyVector3<double>& v) {
    vel = v;
    moved = true;
}

void Piece::setAngularVelocity(const MyVector3<double>& omega) {
    w = omega;
    moved = true;
}

// Reads m as it stands, so setMass must come first; invMass is recomputed from it here.
void Piece::setSpin(double omega, double phi) {
    w.set(0, 0, omega);
    invMass = 1.0 / m;
    offset.set(cdist, 0, 0);

    angle = phi;
    orientation.fromAxisAngle(MyVector3<double>(0, 0, 1), phi);
    orientation.normalizeL1();
    // offset is (cdist, 0, 0) turned by phi; for phi = π/2 it becomes (0, cdist, 0).
    offset = orientation.rotate(offset);

    // Three point masses that share the disc's mass and centre of mass.
    double s = m / (3.0 * r);
    // Example: m = 3, r = 1 and cdist = 0.5 give s = 1, massA = 2 and massB = 0.5. With cdist = 0,
    // both weights are m / 3.
    double massA = s * (r + 2.0 * cdist);
    double massB = s * (r - cdist);
    double x1 = cdist - r, y1 = 0.0, z1 = 0.0;
    double x2 = cdist + r / 2.0, y2 = r * 0.8660254, z2 = 0.0;

    double Ixx = massA * (y1 * y1 + z1 * z1) + massB * (y2 * y2 + z2 * z2);
    double Iyy = massA * (x1 * x1 + z1 * z1) + massB * (x2 * x2 + z2 * z2);
    double Izz = massA * (x1 * x1 + y1 * y1) + massB * (x2 * x2 + y2 * y2);
    double Ixy = -(massA * x1 * y1 + massB * x2 * y2);
    double Ixz = -(massA * x1 * z1 + massB * x2 * z2);
    double Iyz = -(massA * y1 * z1 + massB * y2 * z2);
    inertia.set(Ixx, Ixy, Ixz, Ixy, Iyy, Iyz, Ixz, Iyz, Izz);
    invInertia = inertia.inverse();
}

void Piece::integrate(float dt) {
    integrateBy(double(dt));
}

void Piece::integrateBy(double dt) {
    mpos += vel * dt;
    MyQuaternion<double> spin(w.x, w.y, w.z, 0.0);
    // The step adds ½·ω·q·dt, which drifts off unit length, so the quaternion is renormalised
    // before offset is rotated by it.
    orientation += (spin * orientation) * (dt / 2.0);
    orientation.normalizeL1();
    offset = orientation.rotate(MyVector3<double>(cdist, 0, 0));
}

void Piece::anchorAt(double t) {
    // Sets where the straight-line motion starts; remainder brings the angle into [−π, π], so 7.0
    // becomes about 0.717.
    anchorTime = t;
    anchorPos = mpos;
    // Kept small, so that the turn carried forward keeps its low bits.
    anchorAngle = std::remainder(angle, 6.283185307179586);
}

void Piece::placeAt(double t) {
    // Position and angle are computed from the anchor in one step, so placing at t gives the same
    // state however many placements came before; only w.z drives the turn.
    const double dt = t - anchorTime;
    mpos = anchorPos + vel * dt;
    angle = anchorAngle + w.z * dt;
    orientation.fromUnitAxisAngle(MyVector3<double>(0, 0, 1), angle);
    offset = orientation.rotate(MyVector3<double>(cdist, 0, 0));
}

void Piece::integrateExact(float dt) {
    mpos += vel * double(dt);
    double rate = w.length();
    // With no measurable spin the orientation is left as it was; the guard also keeps w / rate
    // from dividing by zero.
    if (rate < 1e-8)
        return;
    MyQuaternion<double> delta;
    delta.fromUnitAxisAngle(w / rate, rate * double(dt));
    orientation *= delta;
    offset = orientation.rotate(MyVector3<double>(cdist, 0, 0));
}

// ---------------------------------------------------------------------------
// walls

void computeWall(Wall& wall, const Point& A, Point& B) {
    // Clamping rewrites the caller's point B, which other walls naming that index share, before
    // the normal is taken, so the line below describes the shortened segment.
    MyVector3<double> a = A.pos(), b = B.pos();
    MyVector3<double> d = a - b;
    double len = d.length();
    if (len > wall.maxLength) {
        b = a + (b - a) * wall.maxLength / len;
        B.x = b.x;
        B.y = b.y;
        B.z = b.z;
        len = wall.maxLength;
        d = a - b; // keep the normal of unit length
    }
    if (len == 0.0) {
        // A wall of no length has no direction; it never collides.
        wall.normal.set(0, 0, 0);
        wall.lineOffset = 0.0;
        return;
    }
    // Example: A = (0, 0), B = (20000, 0), maxLength 10000. B is pulled to (10000, 0), d =
    // (−10000, 0), normal = (0, −1) and lineOffset = 0; in general the formula puts A itself at
    // distance 0.
    wall.normal = MyVector3<double>(-d.y, d.x, 0) / len;
    wall.lineOffset = -(A.x * B.y - B.x * A.y) / len;
}

// ---------------------------------------------------------------------------
// loaders

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads data lines as fgets would with a buffer of the given size, skipping
// comment lines (';') and empty lines. "\r\n" counts as a line end.
class LineReader {
public:
    LineReader(FILE* f, const char* path) : f_(f), path_(path) {}

    // False at the end of the file.
    bool next(char* buf, int size) {
        for (;;) {
            if (!std::fgets(buf, size, f_))
                return false;
            size_t n = std::strlen(buf);
            // A chunk with no trailing newline is part of a line longer than size − 1. line_ rises
            // only on the chunk that ends a line, so the rest of that line keeps the same number.
            bool wholeLine = n > 0 && buf[n - 1] == '\n';
            if (wholeLine)
                ++line_;
            atLineStart_ = wholeLine;
            // "\r\n" becomes a single '\n', so the empty-line test and the sscanf patterns see the
            // same text for both line ends.
            if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
                buf[n - 2] = '\n';
                buf[n - 1] = '\0';
            }
            // A chunk that is only '\r' is skipped like an empty line; it can come at the end of
            // the file or be cut off from its '\n' by the buffer size.
            if (buf[0] == ';' || buf[0] == '\n' || (buf[0] == '\r' && buf[1] == '\0'))
                continue;
            return true;
        }
    }

    // Number of the line being read (the one just read, after a whole line).
    int line() const { return atLineStart_ ? line_ : line_ + 1; }
    const char* path() const { return path_; }

    // Bytes left after the read position; bounds how much a count may ask for.
    long long remaining() const {
        // Measures by seeking to the end and back, restoring the read position; a file that cannot
        // be measured reports 0 bytes.
        long pos = std::ftell(f_);
        if (pos < 0 || std::fseek(f_, 0, SEEK_END) != 0)
            return 0;
        long end = std::ftell(f_);
        std::fseek(f_, pos, SEEK_SET);
        return end > pos ? (long long)(end - pos) : 0;
    }

    bool fail(const char* what) const {
        // Always returns false, so a loader can end with return in.fail(...); the warning names
        // the path and the current line.
        mainLog.writeWarning("%s, line %i\n%s, line %d: %s", __FILE__, __LINE__, path_, line(), what);
        return false;
    }

    FILE* file() const { return f_; }

    // Free-format numbers: white space, line breaks included, before each.
    bool number(double& v) {
        // fscanf would skip white space itself, but skipSpace runs first so that the line breaks
        // it passes are counted. The read stops mid-line, hence atLineStart_ is false.
        bool ok = skipSpace() && std::fscanf(f_, "%lf", &v) == 1;
        atLineStart_ = false;
        return ok;
    }
    bool number(unsigned& v) {
        bool ok = skipSpace() && std::fscanf(f_, "%u", &v) == 1;
        atLineStart_ = false;
        return ok;
    }

private:
    // Skips white space, counting the line breaks it passes.
    bool skipSpace() {
        // Stops at the first non-space character and pushes it back for fscanf; end of file
        // returns false, which makes number fail.
        int c;
        while ((c = std::fgetc(f_)) != EOF) {
            if (c == '\n')
                ++line_;
            else if (!std::isspace(c))
                return std::ungetc(c, f_) != EOF;
        }
        return false;
    }

public:
private:
    FILE* f_;
    const char* path_;
    int line_ = 0;
    bool atLineStart_ = true;
};

bool isFinite(double v) {
    return std::isfinite(v);
}

// Free-format: the three numbers may be split over lines in any way.
bool readPoint(LineReader& in, Point& p) {
    // z is set to 0 whatever the file holds, and flag takes any unsigned value.
    double x = 0, y = 0;
    unsigned flag = 0;
    if (!in.number(x) || !in.number(y) || !in.number(flag))
        return false;
    p.x = x;
    p.y = y;
    p.z = 0.0;
    p.flag = flag;
    return true;
}

} // namespace

bool World::loadForm(const char* path) {
    File f(std::fopen(path, "rb"));
    if (!f) {
        mainLog.writeWarning("%s, line %i\ncannot open %s", __FILE__, __LINE__, path);
        return false;
    }
    LineReader in(f.get(), path);
    char buf[256];

    unsigned width = 0, height = 0, pointCount = 0;
    // Each header field goes into table as soon as it is read, so a failed load leaves the fields
    // read so far changed.
    if (!in.next(buf, sizeof buf) || std::sscanf(buf, "width=%u", &width) != 1)
        return in.fail("expected \"width=\"");
    table.width = width;
    if (!in.next(buf, sizeof buf) || std::sscanf(buf, "height=%u", &height) != 1)
        return in.fail("expected \"height=\"");
    table.height = height;
    if (!in.next(buf, sizeof buf) || std::sscanf(buf, "count=%u", &pointCount) != 1)
        return in.fail("expected the point \"count=\"");
    // Every point takes at least "0 0 0" and a separator: a larger count
    // cannot be in the file, so do not allocate for it.
    if ((long long)pointCount > (in.remaining() + 1) / 6)
        return in.fail("point count larger than the file");
    // Example of the bound: 11 bytes left allow (11 + 1) / 6 = 2 points, the +1 admitting a last
    // point with no separator after it; only counts within it are allocated.
    table.pointCount = pointCount;
    table.points.assign(pointCount, Point());
    for (unsigned i = 0; i < pointCount; ++i) {
        Point& p = table.points[i];
        if (!readPoint(in, p))
            return in.fail("expected a point \"x y flag\"");
        // fscanf's %lf accepts nan and inf; such points are refused here because walls built from
        // them would get non-finite normals.
        if (!isFinite(p.x) || !isFinite(p.y))
            return in.fail("point coordinates must be finite numbers");
    }

    int wallCount = 0;
    if (!in.next(buf, sizeof buf) || std::sscanf(buf, "count=%d", &wallCount) != 1)
        return in.fail("expected the wall \"count=\"");
    // The count is read as signed so that a negative value can be refused; the same byte bound as
    // for points applies.
    if (wallCount < 0 || (long long)wallCount > (in.remaining() + 1) / 6)
        return in.fail("wall count negative or larger than the file");
    table.wallCount = wallCount;
    table.walls.assign(size_t(wallCount), Wall());
    for (int i = 0; i < wallCount; ++i) {
        unsigned a = 0, b = 0, flag = 0;
        if (!in.number(a) || !in.number(b) || !in.number(flag))
            return in.fail("expected a wall \"A B flag\"");
        // A and B may name the same point, or two points at one place; computeWall then leaves a
        // zero normal.
        if (a >= table.points.size() || b >= table.points.size())
            return in.fail("wall end index past the points");
        Wall& w = table.walls[size_t(i)];
        w.A = a;
        w.B = b;
        w.flag = flag;
        // Every wall gets the same maximum length and strength whatever the file says; computeWall
        // may then move table.points[b].
        w.maxLength = 10000.0;
        w.strength = 100000.0f;
        computeWall(w, table.points[a], table.points[b]);
    }
    return true;
}

bool World::loadArrangement(const char* path) {
    File f(std::fopen(path, "rb"));
    if (!f) {
        mainLog.writeWarning("%s, line %i\ncannot open %s", __FILE__, __LINE__, path);
        return false;
    }
    LineReader in(f.get(), path);
    char head[256];
    unsigned count = 0;
    if (!in.next(head, sizeof head) || std::sscanf(head, "count=%u", &count) != 1)
        return in.fail("expected \"count=\"");
    // A piece takes eight lines of some fifty bytes together: allocate no more
    // than the file can hold; a larger count grows only with pieces actually read
    // (and then fails at the end of the file).
    long long plausible = in.remaining() / 50 + 1;
    // Example: a count of 1000000 with 500 bytes left allocates 500 / 50 + 1 = 11 pieces up front,
    // and the loop appends one at a time beyond that.
    dibs.resize(size_t((long long)count < plausible ? (long long)count : plausible));

    char buf[512];
    for (unsigned i = 0; i < count; ++i) {
        if (i == dibs.size())
            dibs.emplace_back();
        dibs[i].index = i;
        int group = 0;
        double r = 0, m = 0, cdist = 0, fi = 0, omega = 0;
        MyVector3<double> pos, vel;
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "group=%i", &group) != 1)
            return in.fail("expected \"group=\"");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "r=%lf", &r) != 1)
            return in.fail("expected \"r=\"");
        // Numbers that would poison the physics with infinities or NaN.
        if (!isFinite(r) || r <= 0.0)
            return in.fail("radius must be a positive number");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "m=%lf", &m) != 1)
            return in.fail("expected \"m=\"");
        if (!isFinite(m) || m <= 0.001)
            return in.fail("mass must be a number above 0.001");
        if (!in.next(buf, sizeof buf) ||
            std::sscanf(buf, "mpos=(%lf, %lf, %lf)", &pos.x, &pos.y, &pos.z) != 3)
            return in.fail("expected \"mpos=(x, y, z)\"");
        if (!isFinite(pos.x) || !isFinite(pos.y) || !isFinite(pos.z))
            return in.fail("position must be finite numbers");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "vel=(%lf, %lf, %lf)", &vel.x, &vel.y, &vel.z) != 3)
            return in.fail("expected \"vel=(x, y, z)\"");
        if (!isFinite(vel.x) || !isFinite(vel.y) || !isFinite(vel.z))
            return in.fail("velocity must be finite numbers");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "cdist=%lf", &cdist) != 1)
            return in.fail("expected \"cdist=\"");
        // A cdist below r keeps the centre of mass inside the disc and keeps r − cdist, setSpin's
        // second weight, positive.
        if (!isFinite(cdist) || cdist < 0.0 || cdist >= r)
            return in.fail("cdist must lie in [0, r)");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "fi=%lf", &fi) != 1)
            return in.fail("expected \"fi=\"");
        if (!in.next(buf, sizeof buf) || std::sscanf(buf, "w=%lf", &omega) != 1)
            return in.fail("expected \"w=\"");
        if (!isFinite(fi) || !isFinite(omega))
            return in.fail("angle and spin must be finite numbers");

        Piece& d = dibs[i];
        d.group = group;
        // spellKindBitsFor and mineKindBitFor read prevGroup when group is 4; it starts as the
        // loaded group.
        d.prevGroup = uint32_t(group);
        d.r = r;
        // Mass comes before spin because setSpin takes invMass and the inertia from m; m has
        // passed the 0.001 check, so setMass does not ignore it here.
        d.setMass(m);
        d.setPosition(pos);
        d.setVelocity(vel);
        d.cdist = cdist;
        d.role = roleOfIndex(i);
        d.selected = false;
        d.setSpin(omega, fi);
    }
    return true;
}

void World::advanceAll(float dt) {
    for (Piece& d : dibs)
        d.integrate(dt);
    // simTime sums float steps into a double; advanceAllExactTo sets it to its target instead.
    simTime += dt;
}

void World::advanceAllExactTo(double t) {
    // dt is rounded to float for integrateExact, while simTime becomes t exactly, so that rounding
    // stays out of simTime.
    float dt = float(t - simTime);
    for (Piece& d : dibs)
        d.integrateExact(dt);
    simTime = t;
}
