// 2x2, 3x3 and 4x4 matrices. Row-major storage (element (r, c) is value n*r + c),
// column vectors transformed as M*v, A*B the ordinary row-by-column product.
#pragma once

#include <cmath>
#include <utility>

#include "base/log.h"
#include "math/myvector.h"
#include "math/trig.h"

// 2x2 matrix in row-major order; a default-built one is the identity.
template <class T> struct MyMatrix2 {
    T m[4] = {1, 0, 0, 1};

    MyMatrix2() = default;
    MyMatrix2(T a, T b, T c, T d) : m{a, b, c, d} {}

    void set(T a, T b, T c, T d) {
        m[0] = a;
        m[1] = b;
        m[2] = c;
        m[3] = d;
    }
    // theta is in radians, unlike the degree angles of the 4x4 rotation. For column vectors it
    // turns counterclockwise: (1, 0) goes to (cos theta, sin theta).
    static MyMatrix2 rotation(T theta) {
        T c = T(mymath::cos(double(theta))), s = T(mymath::sin(double(theta)));
        return MyMatrix2(c, -s, s, c);
    }
    MyVector2<T> operator*(const MyVector2<T>& v) const {
        return MyVector2<T>(m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y);
    }
    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }
};

template <class T> struct MyMatrix3 {
    T m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    MyMatrix3() = default;
    MyMatrix3(T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T a8) : m{a0, a1, a2, a3, a4, a5, a6, a7, a8} {}

    void set(T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T a8) {
        *this = MyMatrix3(a0, a1, a2, a3, a4, a5, a6, a7, a8);
    }
    static MyMatrix3 identity() { return MyMatrix3(); }

    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }

    // Row r of the matrix dotted with v gives component r.
    MyVector3<T> operator*(const MyVector3<T>& v) const {
        return MyVector3<T>(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                            m[6] * v.x + m[7] * v.y + m[8] * v.z);
    }
    // r(row, c) is the sum over k of this(row, k) times b(k, c), with the index of b read as 3k +
    // c.
    MyMatrix3 operator*(const MyMatrix3& b) const {
        MyMatrix3 r;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                r.m[3 * row + c] =
                    m[3 * row] * b.m[c] + m[3 * row + 1] * b.m[3 + c] + m[3 * row + 2] * b.m[6 + c];
        return r;
    }
    MyMatrix3 transpose() const { return MyMatrix3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]); }

    // Cofactor expansion down the first column (m[0], m[3], m[6]); the bracketed terms are the
    // cofactors of those entries.
    T determinant() const {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) + m[3] * (m[7] * m[2] - m[8] * m[1]) +
               m[6] * (m[5] * m[1] - m[4] * m[2]);
    }
    // Adjugate over determinant; no zero check (only rotation, view and inertia
    // matrices are inverted).
    MyMatrix3 inverse() const {
        T det = determinant();
        // Entry (r, c) is the cofactor of (c, r) divided by det. For example, the first value is
        // the cofactor of m[0], (m4*m8 - m5*m7), over det.
        return MyMatrix3((m[4] * m[8] - m[5] * m[7]) / det, (m[7] * m[2] - m[8] * m[1]) / det,
                         (m[5] * m[1] - m[4] * m[2]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                         (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                         (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                         (m[0] * m[4] - m[1] * m[3]) / det);
    }
};

template <class T> struct MyMatrix4 {
    // The default is the identity, which translation, scaling and rotation start from.
    T m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    MyMatrix4() = default;
    MyMatrix4(T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T a8, T a9, T a10, T a11, T a12, T a13, T a14,
              T a15)
        : m{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15} {}

    void set(const T v[16]) {
        for (int i = 0; i < 16; ++i)
            m[i] = v[i];
    }
    // Indices 0, 5, 10 and 15 (i % 5 == 0) are the diagonal; every other value is 0.
    static MyMatrix4 diagonal(T v) {
        MyMatrix4 r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = (i % 5 == 0) ? v : T(0);
        return r;
    }
    static MyMatrix4 identity() { return diagonal(T(1)); }
    // The offsets sit in the last column, so M * (p, 1) adds (x, y, z) to a point, and a direction
    // with w = 0 is left unmoved.
    static MyMatrix4 translation(T x, T y, T z) {
        MyMatrix4 r;
        r.m[3] = x;
        r.m[7] = y;
        r.m[11] = z;
        return r;
    }
    static MyMatrix4 scaling(T x, T y, T z) {
        MyMatrix4 r;
        r.m[0] = x;
        r.m[5] = y;
        r.m[10] = z;
        return r;
    }

    // The program's rotation matrix. With column vectors it turns by -angle
    // about the axis; model and scene files are written for exactly this.
    static MyMatrix4 rotation(T angleDeg, T x, T y, T z) {
        // A zero-length axis is kept as zero. The upper 3x3 block then becomes cos(angle) on the
        // diagonal and 0 elsewhere.
        T len = std::sqrt(x * x + y * y + z * z);
        if (len != T(0)) {
            T inv = T(1) / len;
            x *= inv;
            y *= inv;
            z *= inv;
        }
        // Degrees to radians: 90 becomes pi/2.
        T theta = angleDeg * T(3.14159265358979323846) / T(180);
        T c = T(mymath::cos(double(theta))), s = T(mymath::sin(double(theta))), t = T(1) - c;
        // clang-format off
        return MyMatrix4(x * x + c * (T(1) - x * x), z * s + x * y * t, x * z * t - y * s, 0,
                         x * y * t - z * s, y * y + c * (T(1) - y * y), x * s + y * z * t, 0,
                         y * s + x * z * t, y * z * t - x * s, z * z + c * (T(1) - z * z), 0,
                         0, 0, 0, 1);
        // clang-format on
    }

    // The default camera has a 60 degree field of view: angle is 30 degrees and cot is 1.732.
    // Aspect 4/3 gives m[0] = 1.299. zNear 0.1 and zFar 10000 give m[10] = -1.00002 and m[11] =
    // -0.2.
    static MyMatrix4 perspective(T fovDeg, T aspectRatio, T zNear, T zFar) {
        T angle = fovDeg / T(2) * T(3.14159265358979323846) / T(180);
        T sine = T(mymath::sin(double(angle)));
        T deltaZ = zFar - zNear;
        T cot = T(mymath::cos(double(angle))) / sine;
        // Starting from all zeros leaves m[15] at 0.
        MyMatrix4 r = diagonal(T(0));
        r.m[0] = cot / aspectRatio;
        r.m[5] = cot;
        r.m[10] = -(zFar + zNear) / deltaZ;
        r.m[11] = T(-2) * zFar * zNear / deltaZ;
        // Puts -z of the eye-space point into w, so the later divide by w shrinks far points.
        r.m[14] = T(-1);
        return r;
    }

    // T(t) * Rx * Ry * Rz * S, angles in degrees; near-zero angles are skipped.
    static MyMatrix4 makeTransform(T tx, T ty, T tz, T rx, T ry, T rz, T sx, T sy, T sz) {
        // With column vectors the rightmost factor acts first: scaling, then the z, y and x
        // rotations, then the translation.
        MyMatrix4 r = translation(tx, ty, tz);
        if (std::fabs(rx) > T(1e-7))
            r.postMultiply(rotation(rx, 1, 0, 0));
        if (std::fabs(ry) > T(1e-7))
            r.postMultiply(rotation(ry, 0, 1, 0));
        if (std::fabs(rz) > T(1e-7))
            r.postMultiply(rotation(rz, 0, 0, 1));
        r.postMultiply(scaling(sx, sy, sz));
        return r;
    }

    // OpenGL keeps the translation in values 12..14; move it to 3, 7, 11.
    template <class U> static MyMatrix4 fromGLMatrix(const U g[16]) {
        // The bottom row is set to 0 0 0 1, so the input values 3, 7, 11 and 15 are not read. The
        // upper 3x3 values keep the positions they have in the array.
        return MyMatrix4(T(g[0]), T(g[1]), T(g[2]), T(g[12]), T(g[4]), T(g[5]), T(g[6]), T(g[13]), T(g[8]),
                         T(g[9]), T(g[10]), T(g[14]), 0, 0, 0, 1);
    }

    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }

    // Row-by-column product: r(row, c) sums this(row, k) * b(k, c) for k from 0 to 3.
    MyMatrix4 operator*(const MyMatrix4& b) const {
        MyMatrix4 r;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
                r.m[4 * row + c] = m[4 * row] * b.m[c] + m[4 * row + 1] * b.m[4 + c] +
                                   m[4 * row + 2] * b.m[8 + c] + m[4 * row + 3] * b.m[12 + c];
        return r;
    }
    // M := M * b: b acts on an object before the transforms already in M.
    void postMultiply(const MyMatrix4& b) { *this = *this * b; }

    // Exact comparison of every value; results computed along different paths may differ in the
    // last bit.
    bool operator==(const MyMatrix4& b) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != b.m[i])
                return false;
        return true;
    }
    bool operator!=(const MyMatrix4& b) const { return !(*this == b); }

    MyVector4<T> operator*(const MyVector4<T>& p) const {
        return MyVector4<T>(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * p.w,
                            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * p.w,
                            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * p.w,
                            m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15] * p.w);
    }

    // Gauss-Jordan elimination with partial pivoting. Returns false and logs
    // "could not invert matrix" for a singular matrix; out is then left unchanged.
    bool invert(MyMatrix4& out) const {
        T w[4][8];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c)
                w[r][c] = c < 4 ? m[4 * r + c] : (c - 4 == r ? T(1) : T(0));
        // Rows are reached through pointers, so a pivot swap exchanges two pointers and copies no
        // data.
        T* r0 = w[0];
        T* r1 = w[1];
        T* r2 = w[2];
        T* r3 = w[3];

        // Three compares, bottom up, carry the row with the largest |column 0| up to r0.
        if (std::fabs(r2[0]) < std::fabs(r3[0]))
            std::swap(r3, r2);
        if (std::fabs(r1[0]) < std::fabs(r2[0]))
            std::swap(r2, r1);
        if (std::fabs(r0[0]) < std::fabs(r1[0]))
            std::swap(r1, r0);
        // A zero pivot here means column 0 is all zero. The function returns before writing out.
        if (r0[0] == T(0))
            return singular();

        T m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
        // Column 0 of r1 to r3 is not written: it would become zero and is never read again.
        for (int c = 1; c < 4; ++c) {
            T s = r0[c];
            r1[c] -= m1 * s;
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
        // Skipping zero entries only saves work; the result is the same.
        for (int c = 4; c < 8; ++c) {
            T s = r0[c];
            if (s != T(0)) {
                r1[c] -= m1 * s;
                r2[c] -= m2 * s;
                r3[c] -= m3 * s;
            }
        }

        // The same pivot choice for column 1 among r1 to r3; r0 is already fixed.
        if (std::fabs(r2[1]) < std::fabs(r3[1]))
            std::swap(r3, r2);
        if (std::fabs(r1[1]) < std::fabs(r2[1]))
            std::swap(r2, r1);
        if (r1[1] == T(0))
            return singular();

        m2 = r2[1] / r1[1];
        m3 = r3[1] / r1[1];
        for (int c = 2; c < 4; ++c) {
            r2[c] -= m2 * r1[c];
            r3[c] -= m3 * r1[c];
        }
        for (int c = 4; c < 8; ++c) {
            T s = r1[c];
            if (s != T(0)) {
                r2[c] -= m2 * s;
                r3[c] -= m3 * s;
            }
        }

        // The last choice is between r2 and r3 for column 2.
        if (std::fabs(r2[2]) < std::fabs(r3[2]))
            std::swap(r3, r2);
        if (r2[2] == T(0))
            return singular();

        m3 = r3[2] / r2[2];
        for (int c = 3; c < 8; ++c)
            r3[c] -= m3 * r2[c];

        if (r3[3] == T(0))
            return singular();

        // Only the right half of r3 is scaled. Its left half is not read again.
        T s = T(1) / r3[3];
        for (int c = 4; c < 8; ++c)
            r3[c] *= s;

        // Back substitution. Rows above r3 lose their column 3 part; r2 is also divided by its
        // pivot here, while r1 and r0 are divided later.
        T k = r2[3];
        for (int c = 4; c < 8; ++c)
            r2[c] = (r2[c] - r3[c] * k) / r2[2];
        k = r1[3];
        for (int c = 4; c < 8; ++c)
            r1[c] -= r3[c] * k;
        k = r0[3];
        for (int c = 4; c < 8; ++c)
            r0[c] -= r3[c] * k;

        // r1 loses its column 2 part and is divided by its pivot r1[1].
        k = r1[2];
        for (int c = 4; c < 8; ++c)
            r1[c] = (r1[c] - r2[c] * k) / r1[1];
        k = r0[2];
        for (int c = 4; c < 8; ++c)
            r0[c] -= r2[c] * k;

        // r0 loses its column 1 part and is divided by r0[0], which completes the inverse.
        k = r0[1];
        for (int c = 4; c < 8; ++c)
            r0[c] = (r0[c] - r1[c] * k) / r0[0];

        // After the swaps the rows are read in pivot order. Row swaps on [M | I] do not change the
        // resulting inverse, so no further reordering is needed.
        const T* rows[4] = {r0, r1, r2, r3};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[4 * r + c] = rows[r][4 + c];
        return true;
    }
    // The inverse, or the identity when the matrix is singular (reported).
    MyMatrix4 inverse() const {
        MyMatrix4 r;
        // On failure the caller gets the identity; the log entry comes from singular.
        if (!invert(r))
            return identity();
        return r;
    }

private:
    static bool singular() {
        // __FILE__ and __LINE__ name this header and this line, not the caller.
        mainLog.writeError("%s, line %i\ncould not invert matrix", __FILE__, __LINE__);
        return false;
    }
};

// q = M*p, returned as (q.x*q.w, q.y*q.w, q.z*q.w, 1). Meant for affine M and
// points with w = 1, where q.w is 1.
template <class T> inline MyVector4<T> transformPoint(const MyMatrix4<T>& M, const MyVector4<T>& p) {
    MyVector4<T> q = M * p;
    return MyVector4<T>(q.x * q.w, q.y * q.w, q.z * q.w, T(1));
}
