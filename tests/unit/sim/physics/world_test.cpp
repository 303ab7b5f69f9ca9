/*
 * Checks the loaders and the basic physics of `World`. `loadForm` reads a field file (width,
 * height, a counted block of points, then a counted block of walls), and `loadArrangement` reads
 * counted piece records into `World::dibs`. The tests also cover `Piece` mass, spin and
 * integration, and time stepping through `World`. They cover `computeWall`'s normal and line
 * offset, and the display objects `ODib` and `OTable` built from a piece and from the table. Every
 * bad-input case must make the loader return false and must not crash. The tests that read
 * `mainLog` open it before the load and close it before reading, so the reason and the line number
 * can be checked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "base/log.h"
#include "fixtures.h"
#include "sim/odib.h"
#include "sim/otable.h"

using fx::TempFile;
using fx::v3;

namespace {

// Example field. Lines starting with ';' are comments. Each point line carries three numbers, of
// which the tests read x and y. Each wall line is "A B flag", where A and B are indices into the
// points. The last wall, "3 0 1", closes the rectangle and sets flag 1.
const char* kBoxForm = "; a field of 1000 by 600\n"
                       "\n"
                       "width=1000\n"
                       "height=600\n"
                       "count=4\n"
                       "0 0 0\n"
                       "1000 0 0\n"
                       "1000 600 0\n"
                       "0 600 0\n"
                       "count=4\n"
                       "0 1 0\n"
                       "1 2 0\n"
                       "2 3 0\n"
                       "3 0 1\n";

TEST(FieldFile, LoadsTheExampleRectangle) {
    TempFile f("box.form", kBoxForm);
    World w;
    ASSERT_TRUE(w.loadForm(f.path()));
    const Table& t = w.table;
    EXPECT_EQ(t.width, 1000u);
    EXPECT_EQ(t.height, 600u);
    ASSERT_EQ(t.points.size(), 4u);
    ASSERT_EQ(t.walls.size(), 4u);
    EXPECT_EQ(t.points[2].x, 1000);
    EXPECT_EQ(t.points[2].y, 600);
    EXPECT_EQ(t.walls[3].A, 3u);
    EXPECT_EQ(t.walls[3].B, 0u);
    EXPECT_EQ(t.walls[3].flag, 1u);
    // The file never sets maxLength or strength, so these are the values the loader gives every
    // wall.
    EXPECT_EQ(t.walls[0].maxLength, 10000.0);
    EXPECT_EQ(t.walls[0].strength, 100000.0f);
    // Wall 0-1 along the bottom: d = A - B = (-1000, 0), normal (0, -1), and
    // the interior point (500, 300) is on its negative side.
    EXPECT_EQ(t.walls[0].normal, v3(0, -1));
    // The bottom wall passes through the origin, so normal·p + lineOffset reduces to -y and the
    // offset is 0.
    EXPECT_DOUBLE_EQ(t.walls[0].lineOffset, 0.0);
    const Wall& top = t.walls[2]; // (1000,600) -> (0,600)
    EXPECT_EQ(top.normal, v3(0, 1));
    // With normal (0, 1) and offset -600, the signed distance is y - 600. The interior therefore
    // lies on the negative side, the same as for the bottom wall.
    EXPECT_DOUBLE_EQ(top.lineOffset, -600.0);
    EXPECT_DOUBLE_EQ(top.normal.dot(v3(500, 300)) + top.lineOffset, -300.0);
    // The extra segment is not set by the file.
    EXPECT_EQ(t.extraA.x, 0);
    EXPECT_EQ(t.extraB.y, 0);
}

TEST(FieldFile, CommentsCrlfAndNumbersSplitOverLines) {
    // Numbers are read as a stream across line breaks. "1\n2\n   0 3 4\n0" therefore gives points
    // (1, 2, 0) and (3, 4, 0), and "0\n1 0" gives one wall 0→1 with flag 0. Comments and CRLF may
    // come anywhere between them.
    TempFile f("split.form", ";head\r\n\r\n;more\nwidth=10\r\n;x\nheight=20\n\ncount=2\n1\n2\n   0 3 4\n0\n"
                             "count=1\n0\n1 0\n");
    World w;
    ASSERT_TRUE(w.loadForm(f.path()));
    ASSERT_EQ(w.table.points.size(), 2u);
    EXPECT_EQ(w.table.points[1].x, 3);
    EXPECT_EQ(w.table.points[1].y, 4);
    EXPECT_EQ(w.table.walls.size(), 1u);
    EXPECT_EQ(w.table.height, 20u);
}

// A named bad-input case. `bytes` is a std::string so that embedded zero bytes survive.
struct BadFile {
    const char* name;
    std::string bytes;
};

// Lets gtest print only the case name in failure messages instead of the raw, possibly binary,
// bytes.
void PrintTo(const BadFile& b, std::ostream* os) {
    *os << b.name;
}

class BadFieldFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFieldFile, FailsWithoutCrashing) {
    TempFile f("bad.form", GetParam().bytes);
    World w;
    EXPECT_FALSE(w.loadForm(f.path()));
}

// The name generator turns each case's name into its test name, so names must stay unique and use
// only identifier characters. Each case must make the loader return false. For example,
// wallPastPoints refers to point 2 when only indices 0 and 1 exist. The binary case passes an
// explicit length of 20, so the bytes after the embedded zero bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFieldFile,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"noHeight", "width=10\n"},
        BadFile{"wrongKey", "width=10\nheigth=10\ncount=0\ncount=0\n"},
        BadFile{"notANumber", "width=ten\nheight=10\ncount=0\ncount=0\n"},
        BadFile{"noWallCount", "width=10\nheight=10\ncount=2\n0 0 0\n5 5 0\n"},
        BadFile{"truncatedPoints", "width=10\nheight=10\ncount=3\n0 0 0\n5 5\n"},
        BadFile{"wallPastPoints", "width=10\nheight=10\ncount=2\n0 0 0\n5 5 0\ncount=1\n0 2 0\n"},
        BadFile{"truncatedWalls", "width=10\nheight=10\ncount=2\n0 0 0\n5 5 0\ncount=2\n0 1 0\n"},
        BadFile{"hugePointCount", "width=10\nheight=10\ncount=4000000000\n0 0 0\n"},
        BadFile{"hugeWallCount", "width=10\nheight=10\ncount=1\n0 0 0\ncount=2147483647\n0 0 0\n"},
        BadFile{"negativeWallCount", "width=10\nheight=10\ncount=1\n0 0 0\ncount=-1\n"},
        BadFile{"nanPoint", "width=10\nheight=10\ncount=2\nnan 0 0\n5 5 0\ncount=0\n"},
        BadFile{"infPoint", "width=10\nheight=10\ncount=1\n0 inf 0\ncount=0\n"},
        BadFile{"binary", std::string("\x7f"
                                      "ELF\x02\x01\x00\x00\xff\xfe\n\x00\x01width=",
                                      20)},
        BadFile{"commentSplitByLongLine",
                "width=10\n;" + std::string(300, 'x') + "\nheight=10\ncount=0\ncount=0\n"}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

// Both loaders must report failure for a path that cannot be opened.
TEST(FieldFile, MissingFileFails) {
    World w;
    EXPECT_FALSE(w.loadForm("/nonexistent/dir/default.form"));
    EXPECT_FALSE(w.loadArrangement("/nonexistent/dir/default.arr"));
}

// Builds one arrangement record in the key order the loader requires: group, r, m, mpos, vel,
// cdist, fi, w. %.17g prints each double with enough digits to read back exactly, which lets the
// tests compare with EXPECT_EQ. Ten such numbers plus the keys stay well under the 512-byte
// buffer.
std::string piece(int group, double r, double m, double x, double y, double vx, double vy, double cdist,
                  double fi, double omega) {
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "group=%d\nr=%.17g\nm=%.17g\nmpos=(%.17g, %.17g, 0)\nvel=(%.17g, %.17g, 0)\ncdist=%.17g\nfi=%.17g\n"
        "w=%.17g\n",
        group, r, m, x, y, vx, vy, cdist, fi, omega);
    return buf;
}

// The group picks the role: 1 gives a goalkeeper, 2 an attacker and 0 a defender. prevGroup starts
// equal to group, and invMass is 1/m = 0.5. The third record shows that comments and blank lines
// may sit inside a record and that vectors need no spaces.
TEST(ArrangementFile, LoadsPiecesWithRolesSpinAndComments) {
    std::string text =
        "; pieces\ncount=3\n" + piece(1, 20, 2, 100, 200, 1, 2, 0, 0, 0) + "; between pieces\n\n" +
        piece(2, 15, 4, 300, 50, 0, 0, 5, 1.5707963267948966, 3) +
        "group=0\n;inside a piece\nr=10\n\nm=1\nmpos=(500,300,0)\nvel=(0, 0, 0)\ncdist=0\nfi=0\nw=0\n";
    TempFile f("ok.arr", text);
    World w;
    ASSERT_TRUE(w.loadArrangement(f.path()));
    ASSERT_EQ(w.dibs.size(), 3u);
    const Piece& a = w.dibs[0];
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(a.group, 1);
    EXPECT_EQ(a.prevGroup, 1u);
    EXPECT_EQ(a.role, role_goalkeeper);
    EXPECT_EQ(a.r, 20);
    EXPECT_EQ(a.m, 2);
    EXPECT_EQ(a.invMass, 0.5);
    EXPECT_EQ(a.mpos, v3(100, 200));
    EXPECT_EQ(a.vel, v3(1, 2));
    EXPECT_FALSE(a.selected);
    // cdist 0: the geometric centre is the centre of mass.
    EXPECT_EQ(a.offset, v3(0, 0));

    const Piece& b = w.dibs[1];
    EXPECT_EQ(b.role, role_attacker);
    EXPECT_EQ(b.w, MyVector3<double>(0, 0, 3));
    // fi = 90 degrees turns the offset (5, 0, 0) onto +y.
    EXPECT_NEAR(b.offset.x, 0, 1e-12);
    EXPECT_NEAR(b.offset.y, 5, 1e-12);

    EXPECT_EQ(w.dibs[2].group, 0);
    EXPECT_EQ(w.dibs[2].role, role_defender);
    EXPECT_EQ(w.dibs[2].mpos, v3(500, 300));
}

// Count 3 but only two complete records. The load fails, yet `dibs` is already sized to 3 and the
// first two records keep their values.
TEST(ArrangementFile, FewerPiecesThanCountKeepsTheEarlierOnes) {
    TempFile f("short.arr", "count=3\n" + piece(1, 20, 2, 100, 200, 0, 0, 0, 0, 0) +
                                piece(2, 21, 3, 110, 210, 0, 0, 0, 0, 0) + "group=1\nr=5\n");
    World w;
    EXPECT_FALSE(w.loadArrangement(f.path()));
    ASSERT_EQ(w.dibs.size(), 3u);
    EXPECT_EQ(w.dibs[0].mpos, v3(100, 200));
    EXPECT_EQ(w.dibs[1].r, 21);
    EXPECT_EQ(w.dibs[1].m, 3);
}

class BadArrangement : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadArrangement, FailsWithoutCrashing) {
    TempFile f("bad.arr", GetParam().bytes);
    World w;
    EXPECT_FALSE(w.loadArrangement(f.path()));
}

// Every case must fail. Examples: m before r (fields out of order), a vector with two components,
// a mass of at most 0.001, a radius of at most 0, a cdist that is negative or equal to r, and
// non-finite numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArrangement,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"noCount", "group=1\n"},
        BadFile{"hugeCount", "count=4000000000\n" + piece(1, 20, 2, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"linesOutOfOrder",
                "count=1\ngroup=1\nm=2\nr=20\nmpos=(0,0,0)\nvel=(0,0,0)\ncdist=0\nfi=0\nw=0\n"},
        BadFile{"vectorWithTwoValues",
                "count=1\ngroup=1\nr=20\nm=2\nmpos=(0,0)\nvel=(0,0,0)\ncdist=0\nfi=0\nw=0\n"},
        BadFile{"massTooSmall", "count=1\n" + piece(1, 20, 0.0005, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"massZero", "count=1\n" + piece(1, 20, 0, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"massNegative", "count=1\n" + piece(1, 20, -3, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"radiusZero", "count=1\n" + piece(1, 0, 2, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"radiusNegative", "count=1\n" + piece(1, -4, 2, 0, 0, 0, 0, 0, 0, 0)},
        BadFile{"cdistAtRadius", "count=1\n" + piece(1, 20, 2, 0, 0, 0, 0, 20, 0, 0)},
        BadFile{"cdistNegative", "count=1\n" + piece(1, 20, 2, 0, 0, 0, 0, -1, 0, 0)},
        BadFile{"nanPosition",
                "count=1\ngroup=1\nr=20\nm=2\nmpos=(nan,0,0)\nvel=(0,0,0)\ncdist=0\nfi=0\nw=0\n"},
        BadFile{"infSpin", "count=1\ngroup=1\nr=20\nm=2\nmpos=(0,0,0)\nvel=(0,0,0)\ncdist=0\nfi=0\nw=inf\n"},
        BadFile{"binary", std::string("count=1\n\x00\xff\xfe\x01\x02garbage\n\x89PNG\r\n", 26)}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

TEST(ArrangementFile, FailureReasonGoesToTheLog) {
    std::string logPath =
        std::string(ZELVIK_BINARY_DIR) + "/physics-loader-log-" + std::to_string(::getpid()) + ".html";
    mainLog.open(logPath.c_str());
    TempFile f("reason.arr", "count=1\n" + piece(1, 20, 0.0001, 0, 0, 0, 0, 0, 0, 0));
    World w;
    EXPECT_FALSE(w.loadArrangement(f.path()));
    mainLog.close();
    std::string log = fx::readFile(logPath);
    std::remove(logPath.c_str());
    EXPECT_NE(log.find("mass must be a number above 0.001"), std::string::npos);
    EXPECT_NE(log.find("line 4"), std::string::npos) << log;
}

// setMass rejects any mass up to and including 0.001, negatives too. A rejected call leaves m,
// invMass and `moved` untouched, while an accepted one sets `moved`, as setVelocity does.
TEST(Dib, SetMassIgnoresTinyMasses) {
    Piece d;
    d.setMass(4);
    EXPECT_EQ(d.m, 4);
    EXPECT_EQ(d.invMass, 0.25);
    EXPECT_TRUE(d.moved);
    d.moved = false;
    for (double m : {0.001, -0.001, 0.0, 1e-9}) {
        d.setMass(m);
        EXPECT_EQ(d.m, 4);
        EXPECT_EQ(d.invMass, 0.25);
        EXPECT_FALSE(d.moved);
    }
    d.setVelocity(v3(1, 1));
    EXPECT_TRUE(d.moved);
}

// inertia.m is read as a 3×3 array, so m[8] is the zz entry and m[1] is the xy entry. With r = 12
// and m = 3, the sum is 144 + 36 + 108 = 288 = 2·r²·m/3.
TEST(Dib, SetSpinBuildsTheThreePointInertia) {
    Piece d;
    d.r = 12;
    d.setMass(3);
    d.cdist = 0;
    d.setSpin(2, 0);
    // cdist 0: both point masses are m/3 and Izz = (m/3) r^2 + (m/3) r^2.
    // (0.8660254 stands for sqrt(3)/2, so the sum is 2 r^2 m/3 to about 1e-8.)
    double izz = 1.0 * 144 + 1.0 * (36 + (12 * 0.8660254) * (12 * 0.8660254));
    EXPECT_NEAR(d.inertia.m[8], izz, 1e-12);
    EXPECT_NEAR(d.inertia.m[8], 2 * 144.0, 1e-5);
    EXPECT_NEAR(d.invInertia.m[8], 1.0 / izz, 1e-15);
    EXPECT_EQ(d.w, MyVector3<double>(0, 0, 2));
    MyMatrix3<double> id = d.inertia * d.invInertia;
    // Indices 0, 4 and 8 are the diagonal, so inertia × invInertia must be the identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(id.m[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);

    Piece e;
    e.r = 10;
    e.setMass(6);
    e.cdist = 4;
    e.setSpin(0, 3.14159265358979323846); // half a turn: offset points to -x
    EXPECT_NEAR(e.offset.x, -4, 1e-12);
    EXPECT_NEAR(e.offset.y, 0, 1e-12);
    // For r = 10, m = 6 and cdist = 4, the weights are s = 0.2, A = 3.6 and B = 1.2. The points
    // are x1 = -6 and (x2, y2) = (9, ≈8.66). That gives Izz = 129.6 + 1.2·(81 + 75) = 316.8, and
    // an xy entry of about -93.5. The xz entry stays 0 in the plane.
    double s = 6.0 / 30.0, A = s * (10 + 8), B = s * (10 - 4);
    double x1 = 4 - 10, x2 = 4 + 5, y2 = 10 * 0.8660254;
    EXPECT_NEAR(e.inertia.m[8], A * x1 * x1 + B * (x2 * x2 + y2 * y2), 1e-9);
    EXPECT_NEAR(e.inertia.m[1], -(B * x2 * y2), 1e-9);
    EXPECT_EQ(e.inertia.m[2], 0);
}

// integrate moves by vel·dt with the float dt widened to double. It turns the offset by w·dt =
// 0.05 rad to first order and keeps the offset's length at cdist = 3.
TEST(Dib, IntegrateMovesAndTurnsWithFloatTime) {
    Piece d;
    d.r = 10;
    d.cdist = 3;
    d.mpos = v3(1, 2);
    d.vel = v3(10, -4);
    d.setSpin(0.5, 0);
    float dt = 0.1f;
    d.integrate(dt);
    EXPECT_EQ(d.mpos.x, 1 + 10 * double(dt));
    EXPECT_EQ(d.mpos.y, 2 + -4 * double(dt));
    // First-order turn by w dt: the offset turns by about 0.05 rad.
    double angle = std::atan2(d.offset.y, d.offset.x);
    EXPECT_NEAR(angle, 0.05, 1e-3);
    EXPECT_NEAR(d.offset.length(), 3, 1e-12);

    Piece x = d;
    x.orientation.set(0, 0, 0, 1);
    // From the identity orientation, integrateExact turns by exactly w·t = 0.5 rad. With zero spin
    // the orientation stays bit-for-bit the same.
    x.integrateExact(1.0f);
    EXPECT_NEAR(std::atan2(x.offset.y, x.offset.x), 0.5, 1e-12);

    Piece still = d;
    still.w.set(0, 0, 0);
    MyQuaternion<double> before = still.orientation;
    still.integrateExact(2.0f);
    EXPECT_EQ(still.orientation, before);
}

// advanceAll adds dt to simTime. advanceAllExactTo moves to an absolute time, here 2 s further.
// Piece 0 goes from (1, 0) to 1 + 2·2 = 5, and piece 1 goes from y = -0.5 to -2.5.
TEST(World, AdvanceAllAndExactTo) {
    World w;
    fx::addDib(w, 1, 10, 1, v3(0, 0), v3(2, 0));
    fx::addDib(w, 2, 10, 1, v3(50, 0), v3(0, -1), 0, 0, 1.0);
    w.advanceAll(0.5f);
    EXPECT_EQ(w.simTime, 0.5);
    EXPECT_EQ(w.dibs[0].mpos, v3(1, 0));
    w.advanceAllExactTo(2.5);
    EXPECT_EQ(w.simTime, 2.5);
    EXPECT_EQ(w.dibs[0].mpos, v3(5, 0));
    EXPECT_EQ(w.dibs[1].mpos, v3(50, -2.5));
}

// computeWall shortens the wall in place by moving B, so 30000 becomes the 10000 limit. Going from
// A to B along +x gives the normal (0, -1).
TEST(ComputeWall, ClipsLongWallsAndKeepsAUnitNormal) {
    Point A, B;
    A.x = 0;
    A.y = 0;
    B.x = 30000;
    B.y = 0;
    Wall w;
    computeWall(w, A, B);
    EXPECT_EQ(B.x, 10000);
    EXPECT_EQ(B.y, 0);
    EXPECT_NEAR(w.normal.length(), 1.0, 1e-15);
    EXPECT_EQ(w.normal, v3(0, -1));

    // A wall of no length never produces NaN.
    Point C = A;
    // A wall of zero length gets a zero normal and a zero offset.
    computeWall(w, A, C);
    EXPECT_EQ(w.normal, v3(0, 0));
    EXPECT_EQ(w.lineOffset, 0);

    // Diagonal: the signed distance of a point follows normal.p + lineOffset.
    Point P, Q;
    P.x = 0;
    P.y = 10;
    Q.x = 10;
    Q.y = 0;
    computeWall(w, P, Q);
    // The origin lies √50 ≈ 7.07 on the positive side of the line x + y = 10, (10, 10) lies as far
    // on the negative side, and the midpoint (5, 5) lies on the line.
    EXPECT_NEAR(w.normal.dot(v3(0, 0)) + w.lineOffset, std::sqrt(50.0), 1e-12);
    EXPECT_NEAR(w.normal.dot(v3(10, 10)) + w.lineOffset, -std::sqrt(50.0), 1e-12);
    EXPECT_NEAR(w.normal.dot(v3(5, 5)) + w.lineOffset, 0, 1e-12);
}

// Each update(1.0) adds 20 degrees, so 17 updates give 340. The next 30 degrees reach 370, which
// must come out as 0 rather than 10. The piece with index 10 has no number model.
TEST(ODib, DisplayAngleWrapsToZero) {
    Piece d;
    d.index = 7;
    ODib o(d);
    EXPECT_STREQ(o.numberModelName(), "3.fp5");
    for (int i = 0; i < 17; ++i)
        o.update(1.0f);
    EXPECT_FLOAT_EQ(o.displayAngle(), 340.0f);
    o.update(1.5f); // 370 -> 0, not 10
    EXPECT_EQ(o.displayAngle(), 0.0f);

    Piece ball;
    ball.index = 10;
    EXPECT_EQ(ODib(ball).numberModelName(), nullptr);
}

// Each wall quad reaches 5 units to either side of its wall along the normal. For the bottom wall
// that means y = -5 and y = 5 from x = 0 to x = 100.
TEST(OTable, QuadsFollowTheWalls) {
    World w;
    fx::makeBox(w, 100, 50);
    OTable t(w.table);
    EXPECT_EQ(t.width(), 100u);
    ASSERT_EQ(t.wallQuads().size(), 4u);
    const OTable::WallQuad& q = t.wallQuads()[0]; // (0,0)-(100,0), normal (0,-1)
    EXPECT_EQ(q.corners[0], v3(0, -5));
    EXPECT_EQ(q.corners[1], v3(0, 5));
    EXPECT_EQ(q.corners[2], v3(100, 5));
    EXPECT_EQ(q.corners[3], v3(100, -5));
}

// Each update lowers every wall's strength by dt, and a wall is removed when its strength reaches
// 0. After 0.2 the lone wall still has 0.05 left. wallsChanged stays set until the caller clears
// it.
TEST(OTable, ExpiredWallGoesAndTheOthersStayValid) {
    World w;
    fx::makeBox(w, 100, 50);
    // A separate wall on its own two columns.
    Point a, b;
    a.x = 40;
    a.y = 20;
    b.x = 60;
    b.y = 20;
    w.table.points.push_back(a);
    w.table.points.push_back(b);
    Wall lone;
    lone.A = 4;
    lone.B = 5;
    computeWall(lone, w.table.points[4], w.table.points[5]);
    w.table.walls.insert(w.table.walls.begin(), lone);
    w.table.walls[0].strength = 0.25f;
    w.table.walls[1].strength = 0.5f; // the bottom wall, sharing its columns

    OTable t(w.table);
    t.update(0.2f);
    EXPECT_FALSE(t.wallsChanged);
    EXPECT_EQ(w.table.walls.size(), 5u);

    t.update(0.05f); // lone wall reaches exactly 0
    EXPECT_TRUE(t.wallsChanged);
    ASSERT_EQ(w.table.walls.size(), 4u);
    // Points 4 and 5 carried only the lone wall, so they are removed with it.
    EXPECT_EQ(w.table.points.size(), 4u); // its own columns went
    EXPECT_EQ(t.wallQuads().size(), 4u);
    t.wallsChanged = false;

    // The bottom wall reaches 0.5 - 0.2 - 0.05 - 0.25 = 0. Its points also carry the side walls,
    // so they stay, and every remaining wall index must still be in range.
    t.update(0.25f); // the bottom wall goes; its columns carry other walls
    EXPECT_TRUE(t.wallsChanged);
    ASSERT_EQ(w.table.walls.size(), 3u);
    EXPECT_EQ(w.table.points.size(), 4u);
    for (const Wall& wall : w.table.walls) {
        ASSERT_LT(wall.A, w.table.points.size());
        ASSERT_LT(wall.B, w.table.points.size());
    }
    // Wall 1-2 (right side) still joins (100,0) and (100,50).
    EXPECT_EQ(w.table.points[w.table.walls[0].A].x, 100);
    EXPECT_EQ(w.table.points[w.table.walls[0].B].y, 50);
}

} // namespace

namespace {

TEST(FieldFile, FailureNamesTheLineOfTheBadWall) {
    std::string logPath =
        std::string(ZELVIK_BINARY_DIR) + "/physics-form-log-" + std::to_string(::getpid()) + ".html";
    mainLog.open(logPath.c_str());
    TempFile f("badwall.form", "width=10\nheight=10\ncount=2\n0 0 0\n5 5\n0\ncount=2\n0 1 0\n1\n7 0\n");
    World w;
    EXPECT_FALSE(w.loadForm(f.path()));
    mainLog.close();
    std::string log = fx::readFile(logPath);
    std::remove(logPath.c_str());
    EXPECT_NE(log.find("line 10: wall end index past the points"), std::string::npos) << log;
}

} // namespace
