/*
 * Unit tests for the vector, quaternion and matrix templates and for MatrixTransformation. They
 * pin exact rounding, the turning direction of each rotation helper, the order in which products
 * compose, the row swaps of 4x4 inversion, and what happens on zero, tiny or singular input.
 * Matrices are read as flat row-major arrays through m and operator[], so many checks name entries
 * by index. Two tests point the global mainLog at a file under ZELVIK_BINARY_DIR, close it, read
 * it back and delete it, all within the one test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "math/mtrans.h"
#include "math/myquaternion.h"

namespace {

// The literal has more digits than a double keeps and rounds to the nearest double, so a turn by
// kPi / 2 lands within about 1e-16 of an axis rather than exactly on it; hence the EXPECT_NEAR
// checks.
const double kPi = 3.14159265358979323846;

// Compares the first n entries of the flat member array m one by one, so the same helper serves
// 3x3 (n = 9) and 4x4 (n = 16); a failure names the index.
template <class M> void expectMatrixNear(const M& a, const M& b, int n, double tol) {
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "value " << i;
}

// The 3-4-5 triangle makes the expected 0.6 and 0.8 exact to a double, so EXPECT_DOUBLE_EQ can be
// used.
TEST(Vector, NormalizeScalesToUnitAndLeavesTinyVectorsAlone) {
    MyVector3<double> v(3, 4, 0);
    v.normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    EXPECT_DOUBLE_EQ(v.length(), 1.0);

    MyVector3<double> tiny(1e-9, -2e-9, 0);
    tiny.normalize();
    // A length of about 2.24e-9 is below normalize()'s cut-off, so the components come back
    // unchanged and no NaN appears; the zero vector below takes the same path.
    EXPECT_EQ(tiny, MyVector3<double>(1e-9, -2e-9, 0));
    EXPECT_FALSE(std::isnan(tiny.x));

    MyVector3<double> zero;
    zero.normalize();
    EXPECT_EQ(zero, MyVector3<double>(0, 0, 0));

    // The 2D version keeps the sign: (0, -5) becomes (0, -1). Its cut-off also lets 5e-9 through
    // unchanged.
    MyVector2<float> v2(0, -5);
    v2.normalize();
    EXPECT_FLOAT_EQ(v2.y, -1.0f);
    MyVector2<double> tiny2(5e-9, 0);
    tiny2.normalize();
    EXPECT_EQ(tiny2.x, 5e-9);
}

TEST(Vector, CrossDotAndDivisionByReciprocal) {
    MyVector3<double> x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(cross(x, y), MyVector3<double>(0, 0, 1));
    EXPECT_EQ(cross(y, x), MyVector3<double>(0, 0, -1));
    MyVector3<double> a(1, 2, 3), b(-4, 5, 0.5);
    EXPECT_DOUBLE_EQ(dot(a, b), 1 * -4 + 2 * 5 + 3 * 0.5);
    // Component formula (a.y*b.z - a.z*b.y, a.z*b.x - a.x*b.z, a.x*b.y - a.y*b.x) gives (-14,
    // -12.5, 13); the dot product above is 7.5.
    EXPECT_EQ(cross(a, b), MyVector3<double>(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4));

    // Division multiplies by the reciprocal: 1/3 rounded, then the product.
    MyVector3<double> c(1, 7, 10);
    MyVector3<double> q = c / 3.0;
    double inv = 1.0 / 3.0;
    // Exact equality is required: 7 / 3.0 computed directly can differ in the last bit from 7 * (1
    // / 3.0), so this pins the reciprocal form.
    EXPECT_EQ(q.x, 1 * inv);
    EXPECT_EQ(q.y, 7 * inv);
    EXPECT_EQ(q.z, 10 * inv);

    // operator[] indexes x, y, z in that order.
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 7);
    EXPECT_EQ(c[2], 10);
    // Building a 2D vector from a 3D one keeps x and y and drops z.
    MyVector2<double> from3(c);
    EXPECT_EQ(from3, MyVector2<double>(1, 7));
}

TEST(Quaternion, RotatesAboutZCounterClockwise) {
    MyQuaternion<double> q;
    q.fromAxisAngle(MyVector3<double>(0, 0, 5), kPi / 2); // axis gets normalised
    // rotate() turns (1, 0, 0) by +90 degrees about +z onto (0, 1, 0), the right-handed,
    // counter-clockwise sense.
    MyVector3<double> r = q.rotate(MyVector3<double>(1, 0, 0));
    EXPECT_NEAR(r.x, 0, 1e-15);
    EXPECT_NEAR(r.y, 1, 1e-15);
    EXPECT_NEAR(r.z, 0, 1e-15);

    // A scaled quaternion rotates the same without scaling the vector.
    MyQuaternion<double> big = q * 3.0;
    // The quaternion's norm is now 3. The expected (0, 2, 0) shows that rotate()'s result does not
    // grow with that norm.
    MyVector3<double> r2 = big.rotate(MyVector3<double>(2, 0, 0));
    EXPECT_NEAR(r2.x, 0, 1e-14);
    EXPECT_NEAR(r2.y, 2, 1e-14);
}

TEST(Quaternion, HamiltonProductComposesRotations) {
    MyQuaternion<double> a, b;
    // fromUnitAxisAngle takes an axis that is already unit length. The test gives it (0, 0, 1).
    a.fromUnitAxisAngle(MyVector3<double>(0, 0, 1), 0.3);
    b.fromUnitAxisAngle(MyVector3<double>(0, 0, 1), 0.5);
    MyQuaternion<double> c = a * b;
    // Half angles add: turns of 0.3 and 0.5 about one axis give 0.8, stored as sin(0.4) in z and
    // cos(0.4) in w, so w is the scalar part.
    EXPECT_NEAR(c.z, std::sin(0.4), 1e-15);
    EXPECT_NEAR(c.w, std::cos(0.4), 1e-15);

    // i * j = k, j * i = -k
    MyQuaternion<double> i(1, 0, 0, 0), j(0, 1, 0, 0);
    // The constructor order is (x, y, z, w), so i and j are the pure x and y units; the two
    // products differ in sign because the Hamilton product does not commute.
    EXPECT_EQ(i * j, MyQuaternion<double>(0, 0, 1, 0));
    EXPECT_EQ(j * i, MyQuaternion<double>(0, 0, -1, 0));
    // operator*= must keep the same order as a * b, with the left operand first.
    MyQuaternion<double> ip = i;
    ip *= j;
    EXPECT_EQ(ip, MyQuaternion<double>(0, 0, 1, 0));
}

TEST(Quaternion, NormalizeL1AndZeroQuaternion) {
    MyQuaternion<double> q(1, -2, 3, -4);
    // The L1 norm is |1| + |-2| + |3| + |-4| = 10, so each component is divided by 10.
    q.normalizeL1();
    EXPECT_DOUBLE_EQ(q.x, 0.1);
    EXPECT_DOUBLE_EQ(q.y, -0.2);
    EXPECT_DOUBLE_EQ(q.z, 0.3);
    EXPECT_DOUBLE_EQ(q.w, -0.4);

    MyQuaternion<double> z(0, 0, 0, 0);
    z.normalizeL1();
    // A zero quaternion has no norm to divide by and becomes the identity (0, 0, 0, 1) instead of
    // NaNs.
    EXPECT_EQ(z, MyQuaternion<double>(0, 0, 0, 1));
}

TEST(Quaternion, ToMatrix3IsTransposeOfColumnRotation) {
    MyQuaternion<double> q;
    q.fromUnitAxisAngle(MyVector3<double>(0, 0, 1), kPi / 2);
    MyMatrix3<double> m = q.toMatrix3();
    // The matrix turns the other way: (1,0,0) goes to (0,-1,0).
    MyVector3<double> v = m * MyVector3<double>(1, 0, 0);
    EXPECT_NEAR(v.x, 0, 1e-15);
    EXPECT_NEAR(v.y, -1, 1e-15);
    // Its transpose agrees with rotate().
    MyVector3<double> w = m.transpose() * MyVector3<double>(0.3, 0.7, 0.2);
    // rotate() is the reference direction here, so a sign change in either toMatrix3() or rotate()
    // breaks this agreement.
    MyVector3<double> expect = q.rotate(MyVector3<double>(0.3, 0.7, 0.2));
    EXPECT_NEAR(w.x, expect.x, 1e-15);
    EXPECT_NEAR(w.y, expect.y, 1e-15);
    EXPECT_NEAR(w.z, expect.z, 1e-15);
}

TEST(Matrix2, RotationAndProduct) {
    // Matrix2::rotation takes radians and turns counter-clockwise. Matrix4::rotation below takes
    // degrees and turns the other way.
    MyMatrix2<double> r = MyMatrix2<double>::rotation(kPi / 2);
    MyVector2<double> v = r * MyVector2<double>(1, 0);
    EXPECT_NEAR(v.x, 0, 1e-15);
    EXPECT_NEAR(v.y, 1, 1e-15);
    // Row-major constructor: rows (1, 2) and (3, 4), so (5, 6) maps to (1*5 + 2*6, 3*5 + 4*6) =
    // (17, 39).
    MyMatrix2<double> m(1, 2, 3, 4);
    MyVector2<double> p = m * MyVector2<double>(5, 6);
    EXPECT_EQ(p, MyVector2<double>(17, 39));
}

TEST(Matrix3, InverseProductAndTranspose) {
    // Rows (2,1,0), (0,3,1), (1,0,4). Expanding down the first column gives 2*(3*4 - 1*0) + 1*(1*1
    // - 0*3) = 25.
    MyMatrix3<double> a(2, 1, 0, 0, 3, 1, 1, 0, 4);
    MyMatrix3<double> inv = a.inverse();
    expectMatrixNear(a * inv, MyMatrix3<double>(), 9, 1e-15);
    expectMatrixNear(inv * a, MyMatrix3<double>(), 9, 1e-15);
    EXPECT_DOUBLE_EQ(a.determinant(), 2 * (12 - 0) + 0 + 1 * (1 - 0));
    MyMatrix3<double> t = a.transpose();
    // Flat index is row*3 + column: t[1] is a(1,0) = 0, t[2] is a(2,0) = 1 and t[3] is a(0,1) = 1.
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(t[2], 1);
    EXPECT_EQ(t[3], 1);
    // Row-by-column product, not the other way round.
    MyMatrix3<double> b(0, 1, 0, 0, 0, 0, 0, 0, 0);
    MyMatrix3<double> ab = a * b;
    // b has a single 1 at row 0, column 1, so a*b copies a's first column (2, 0, 1) into column 1,
    // at entries 1, 4 and 7.
    EXPECT_EQ(ab[1], 2);
    EXPECT_EQ(ab[4], 0);
    EXPECT_EQ(ab[7], 1);
}

TEST(Matrix4, RotationSignFollowsTheProgramsConvention) {
    // The angle is in degrees. Seen down the +z axis toward the origin, (1, 0, 0) goes to (0, -1,
    // 0): the opposite of quaternion rotate() and Matrix2::rotation.
    MyVector4<float> p = MyMatrix4<float>::rotation(90, 0, 0, 1) * MyVector4<float>(1, 0, 0, 1);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, -1, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
    EXPECT_FLOAT_EQ(p.w, 1);

    // Non-unit axis is normalised; about x, y goes to -z.
    MyVector4<double> q = MyMatrix4<double>::rotation(90, 7, 0, 0) * MyVector4<double>(0, 1, 0, 1);
    EXPECT_NEAR(q.y, 0, 1e-15);
    EXPECT_NEAR(q.z, -1, 1e-15);

    // A zero axis is used as given: only the cos terms stay on the diagonal.
    MyMatrix4<double> z = MyMatrix4<double>::rotation(60, 0, 0, 0);
    EXPECT_NEAR(z[0], 0.5, 1e-15);
    EXPECT_NEAR(z[5], 0.5, 1e-15);
    EXPECT_NEAR(z[10], 0.5, 1e-15);
    // Off-diagonal entries combine axis components with sin and (1 - cos), so with a zero axis
    // they are all exactly 0.
    EXPECT_EQ(z[1], 0);
}

TEST(Matrix4, MakeTransformComposesInOrderAndSkipsTinyAngles) {
    // Arguments are translation, three angles in degrees, then scale. A y angle of 1e-8 degrees is
    // skipped outright, so the result matches a pure translation bit for bit.
    MyMatrix4<double> t = MyMatrix4<double>::makeTransform(1, 2, 3, 0, 1e-8, 0, 1, 1, 1);
    EXPECT_EQ(t, MyMatrix4<double>::translation(1, 2, 3));

    // T * Rz * S: scale first, then rotate, then translate.
    MyMatrix4<double> m = MyMatrix4<double>::makeTransform(10, 0, 0, 0, 0, 90, 2, 1, 1);
    // Traced: (1,0,0) scaled by 2 is (2,0,0), Rz(90) in this convention gives (0,-2,0), and
    // translating by 10 in x gives (10,-2,0).
    MyVector4<double> p = m * MyVector4<double>(1, 0, 0, 1);
    EXPECT_NEAR(p.x, 10, 1e-12);
    EXPECT_NEAR(p.y, -2, 1e-12);

    // Two rotations compose as Rx * Ry (Ry acts first).
    MyMatrix4<double> xy = MyMatrix4<double>::makeTransform(0, 0, 0, 90, 90, 0, 1, 1, 1);
    MyMatrix4<double> expect =
        MyMatrix4<double>::rotation(90, 1, 0, 0) * MyMatrix4<double>::rotation(90, 0, 1, 0);
    expectMatrixNear(xy, expect, 16, 1e-15);
}

TEST(Matrix4, FromGLMatrixMovesTranslation) {
    // Entries 0-2, 4-6 and 8-10 keep their positions. gl[12..14] move to 3, 7 and 11. The 99s at
    // 3, 7, 11 and 15 are dropped, and the last row becomes (0, 0, 0, 1).
    float gl[16] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    MyMatrix4<float> m = MyMatrix4<float>::fromGLMatrix(gl);
    float expect[16] = {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expect[i]) << i;
    double gld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    EXPECT_EQ(MyMatrix4<double>::fromGLMatrix(gld), MyMatrix4<double>::translation(-1, -2, -3));
}

TEST(Matrix4, TransformPointMultipliesByW) {
    MyMatrix4<double> t = MyMatrix4<double>::translation(1, 2, 3);
    MyVector4<double> p = transformPoint(t, MyVector4<double>(1, 1, 1, 1));
    EXPECT_EQ(p, MyVector4<double>(2, 3, 4, 1));
    // With q.w = 2 the components are multiplied, not divided.
    MyMatrix4<double> d = MyMatrix4<double>::diagonal(2);
    EXPECT_EQ(transformPoint(d, MyVector4<double>(1, 2, 3, 1)), MyVector4<double>(4, 8, 12, 1));
}

// name is printed on failure and also becomes the generated test name, so it must be a valid gtest
// name.
struct InverseCase {
    const char* name;
    double m[16];
};

// Found by gtest through argument lookup, so failures show the case name instead of a dump of the
// struct's bytes.
void PrintTo(const InverseCase& c, std::ostream* os) {
    *os << c.name;
}

class Matrix4Inverse : public ::testing::TestWithParam<InverseCase> {};

TEST_P(Matrix4Inverse, ProductIsIdentity) {
    MyMatrix4<double> a;
    a.set(GetParam().m);
    MyMatrix4<double> inv;
    // ASSERT ends the case on failure, so the identity checks never run on an output that invert()
    // left untouched.
    ASSERT_TRUE(a.invert(inv));
    expectMatrixNear(a * inv, MyMatrix4<double>::identity(), 16, 1e-12);
    expectMatrixNear(inv * a, MyMatrix4<double>::identity(), 16, 1e-12);
}

// Except for dense, every matrix has a zero where elimination without row swaps would need its
// pivot. These cases pass only if invert() swaps rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matrix4Inverse,
    ::testing::Values(
        // First column (0,0,0,1): needs every swap of the first pivot search.
        InverseCase{"firstColumnOnlyInLastRow", {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
        InverseCase{"reversedPermutation", {0, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0}},
        InverseCase{"affine", {2, 0, 0, 5, 0, 0, -3, 1, 0, 4, 0, -2, 0, 0, 0, 1}},
        InverseCase{"dense", {4, 7, 2, 3, 0, 5, 1, 8, 9, 1, 6, 2, 3, 3, 7, 1}},
        InverseCase{"secondPivotSwaps", {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<InverseCase>& i) { return std::string(i.param.name); });

// Binary mode keeps the bytes as written. If the file cannot be opened, the string comes back
// empty and the later find() fails the test.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The three singular inputs are a zero second row, a second row that is twice the first, and a
// zero first column.
TEST(Matrix4, SingularInverseIsReportedAndLeavesOutputAlone) {
    const std::string logPath = std::string(ZELVIK_BINARY_DIR) + "/mymath-invert-log.html";
    // mainLog is global, so pointing it at a file is how the test sees the line invert() writes.
    mainLog.open(logPath.c_str());
    double cases[][16] = {
        {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 1, 1, 1, 1}, // zero row
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0}, // dependent rows
        {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1}, // zero column
    };
    for (auto& c : cases) {
        MyMatrix4<double> a;
        a.set(c);
        // diagonal(7) is a marker: after a failed invert() it must come back unchanged, with no
        // partial elimination written into it.
        MyMatrix4<double> out = MyMatrix4<double>::diagonal(7);
        EXPECT_FALSE(a.invert(out));
        EXPECT_EQ(out, MyMatrix4<double>::diagonal(7));
        // inverse() falls back to the identity when the matrix is singular.
        EXPECT_EQ(a.inverse(), MyMatrix4<double>::identity());
    }
    // Closing first makes sure the written line has reached the file before it is read back.
    mainLog.close();
    std::string log = readFile(logPath.c_str());
    // The file is deleted before the check, so it is removed even when the expectation fails.
    std::remove(logPath.c_str());
    EXPECT_NE(log.find("could not invert matrix"), std::string::npos);
}

TEST(MatrixTransformation, ResetGivesThePerspectiveOfTheWindow) {
    // Arguments are window width and height, the field of view in degrees, and the view offset.
    // Near 0.1 and far 10000 are set by the constructor, as the expected values show.
    MatrixTransformation mt(800, 600, 60, 0, 0, -10);
    const MyMatrix4<float>& p = mt.projection();
    // cot of half the 60 degree field of view, about 1.732; p[0] divides it by the aspect 800/600.
    float cot30 = float(1.0 / std::tan(kPi / 6));
    EXPECT_NEAR(p[0], cot30 * 600.0f / 800.0f, 1e-5);
    EXPECT_NEAR(p[5], cot30, 1e-5);
    EXPECT_NEAR(p[10], -(10000.0 + 0.1) / (10000.0 - 0.1), 1e-6);
    EXPECT_NEAR(p[11], -2.0 * 10000.0 * 0.1 / (10000.0 - 0.1), 1e-5);
    // Row-major: p[14] is row 3, column 2, the -1 that copies -z into w. The depth translation
    // sits at p[11].
    EXPECT_EQ(p[14], -1.0f);
    EXPECT_EQ(p[15], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(mt.viewOffset(), MyMatrix4<float>::translation(0, 0, -10));
    EXPECT_EQ(mt.modelview(), MyMatrix4<float>::identity());
    EXPECT_EQ(mt.lightPosition(), MyVector4<float>(0, 0, 0, 1));
    EXPECT_EQ(mt.boundLight(), nullptr);
}

TEST(MatrixTransformation, PushTranslatePopRestoresEverything) {
    MatrixTransformation mt(1024, 768, 60, 0, 0, -10);
    mt.lookAt(MyVector3<float>(1, 2, 3), MyVector3<float>(0, 0, -1), MyVector3<float>(0, 1, 0));
    mt.rotate(30, 0, 1, 0);
    MyMatrix4<float> mv = mt.modelview(), pr = mt.projection(), vo = mt.viewOffset(), mo = mt.model();
    // pushMatrix() saves modelview, model, projection and view offset together; the checks after
    // popMatrix() confirm all four.
    mt.pushMatrix();
    mt.translate(5, 6, 7);
    mt.scale(2, 2, 2);
    mt.perspective(45, 2, 1, 100);
    EXPECT_NE(mt.modelview(), mv);
    EXPECT_NE(mt.model(), mo);
    EXPECT_NE(mt.projection(), pr);
    mt.popMatrix();
    EXPECT_EQ(mt.modelview(), mv);
    EXPECT_EQ(mt.projection(), pr);
    EXPECT_EQ(mt.viewOffset(), vo);
    EXPECT_EQ(mt.model(), mo);
    // A matched push and pop leaves the stack depth back at zero.
    EXPECT_EQ(mt.stackDepth(), 0u);
}

TEST(MatrixTransformation, PopOnEmptyStackChangesNothingAndReports) {
    const std::string logPath = std::string(ZELVIK_BINARY_DIR) + "/mymath-pop-log.html";
    mainLog.open(logPath.c_str());
    MatrixTransformation mt(800, 600, 60, 0, 0, -10);
    mt.translate(1, 2, 3);
    MyMatrix4<float> mv = mt.modelview();
    // Popping an empty stack leaves every matrix as it was and only writes the line checked below.
    mt.popMatrix();
    EXPECT_EQ(mt.modelview(), mv);
    mainLog.close();
    std::string log = readFile(logPath.c_str());
    std::remove(logPath.c_str());
    EXPECT_NE(log.find("You do popMatrix, but list is empty"), std::string::npos);
}

TEST(MatrixTransformation, LookAtAndObjectSpace) {
    MatrixTransformation mt(800, 600, 60, 0, 0, -10);
    mt.lookAt(MyVector3<float>(0, 0, 10), MyVector3<float>(0, 0, -1), MyVector3<float>(0, 1, 0));
    // Looking down -z from (0,0,10): the origin lands 10 units in front (z = -10).
    MyVector4<float> o = mt.modelview() * MyVector4<float>(0, 0, 0, 1);
    EXPECT_NEAR(o.x, 0, 1e-6);
    EXPECT_NEAR(o.y, 0, 1e-6);
    EXPECT_NEAR(o.z, -10, 1e-6);
    // The eye position is kept as a point, with w = 1.
    EXPECT_EQ(mt.eyePosition(), MyVector4<float>(0, 0, 10, 1));
    // lookAt changes modelview but not model, which tracks only the translate, rotate and scale
    // calls.
    EXPECT_EQ(mt.model(), MyMatrix4<float>::identity());

    // The model moved by (5, 0, 0): the eye is at (-5, 0, 10) in its own frame.
    mt.translate(5, 0, 0);
    mt.setLightPosition(5, 1, 0, 1);
    // The object-space eye and light are read after updateObjectSpace(). Moving the model by
    // (5,0,0) puts the eye (0,0,10) at (-5,0,10) and the light (5,1,0) at (0,1,0) in the model's
    // frame.
    mt.updateObjectSpace();
    EXPECT_NEAR(mt.objectSpaceEye().x, -5, 1e-6);
    EXPECT_NEAR(mt.objectSpaceEye().z, 10, 1e-6);
    EXPECT_NEAR(mt.objectSpaceLight().x, 0, 1e-6);
    EXPECT_NEAR(mt.objectSpaceLight().y, 1, 1e-6);

    mt.updateCombined();
    // Exact equality means updateCombined() multiplies in this same order: projection, then view
    // offset, then modelview.
    MyMatrix4<float> expect = mt.projection() * mt.viewOffset() * mt.modelview();
    EXPECT_EQ(mt.combined(), expect);

    int dummy = 0;
    const Light* fake = reinterpret_cast<const Light*>(&dummy);
    // The position given with the light becomes lightPosition() with w = 1. Binding nullptr resets
    // it to the origin.
    mt.bindLight(fake, MyVector3<float>(4, 5, 6));
    EXPECT_EQ(mt.lightPosition(), MyVector4<float>(4, 5, 6, 1));
    mt.bindLight(nullptr);
    EXPECT_EQ(mt.lightPosition(), MyVector4<float>(0, 0, 0, 1));
}

} // namespace

namespace {

// Each call post-multiplies: the last transform given acts on the object first.
TEST(MatrixTransformation, TransformsComposeInCallOrder) {
    MatrixTransformation mt(800, 600, 60, 0, 0, -10);
    mt.translate(10, 0, 0);
    mt.rotate(90, 0, 0, 1);
    mt.scale(2, 2, 2);
    MyVector4<float> p = mt.model() * MyVector4<float>(1, 0, 0, 1);
    // scale -> (2,0,0); rotate (this convention) -> (0,-2,0); translate -> (10,-2,0)
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, -2, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    EXPECT_EQ(mt.modelview(), mt.model()); // no lookAt yet: both started at identity

    MyMatrix4<float> extra = MyMatrix4<float>::translation(0, 0, 5);
    MyMatrix4<float> before = mt.model();
    // multMatrix() post-multiplies like translate() and rotate(), so extra acts on the object
    // before the earlier transforms.
    mt.multMatrix(extra);
    EXPECT_EQ(mt.model(), before * extra);
}

TEST(Matrix4, PerspectiveValues) {
    // fovy 90, aspect 2, near 1, far 101. cot 45 = 1 gives p[5] = 1 and p[0] = 0.5. p[10] = -(101
    // + 1) / (101 - 1) and p[11] = -2 * 101 * 1 / 100.
    MyMatrix4<double> p = MyMatrix4<double>::perspective(90, 2, 1, 101);
    EXPECT_NEAR(p[0], 0.5, 1e-15);
    EXPECT_NEAR(p[5], 1.0, 1e-15);
    EXPECT_NEAR(p[10], -102.0 / 100.0, 1e-15);
    EXPECT_NEAR(p[11], -2.0 * 101.0 / 100.0, 1e-15);
    EXPECT_EQ(p[14], -1);
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(p[3], 0);
}

} // namespace
