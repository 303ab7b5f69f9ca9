// 2-, 3- and 4-component vectors. Plain values; float for rendering, double for
// the simulation and picking.
#pragma once

#include <cmath>

// A default-built vector is (0, 0, 0).
template <class T> struct MyVector3 {
    T x = 0, y = 0, z = 0;

    MyVector3() = default;
    MyVector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    void set(T x_, T y_, T z_) {
        x = x_;
        y = y_;
        z = z_;
    }

    MyVector3 operator+(const MyVector3& b) const { return MyVector3(x + b.x, y + b.y, z + b.z); }
    MyVector3 operator-(const MyVector3& b) const { return MyVector3(x - b.x, y - b.y, z - b.z); }
    MyVector3 operator-() const { return MyVector3(-x, -y, -z); }
    MyVector3 operator*(T s) const { return MyVector3(x * s, y * s, z * s); }
    // Division multiplies by the reciprocal: the simulation's rounding depends on it.
    MyVector3 operator/(T s) const {
        // With s = 0 the reciprocal is infinite, and the components become infinite or NaN.
        T inv = T(1) / s;
        return MyVector3(x * inv, y * inv, z * inv);
    }

    MyVector3& operator+=(const MyVector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    MyVector3& operator-=(const MyVector3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    MyVector3& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    MyVector3& operator/=(T s) {
        // Uses the reciprocal as operator/ does, so a /= s and a = a / s round alike.
        T inv = T(1) / s;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }

    // Exact comparison of each component; no tolerance.
    bool operator==(const MyVector3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const MyVector3& b) const { return !(*this == b); }

    // Any index other than 0 or 1 reads z: 2, 5 and -1 all give z.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    T dot(const MyVector3& b) const { return x * b.x + y * b.y + z * b.z; }
    MyVector3 cross(const MyVector3& b) const {
        // Right-handed: (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1). Swapping the operands
        // flips the sign.
        return MyVector3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    // Saves the square root when only comparing lengths.
    T lengthSquared() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSquared()); }

    // Vectors shorter than 1e-8 are left as they are (no division by ~0).
    void normalize() {
        // length is never negative, so only the upper bound of the test matters. A zero vector
        // stays zero instead of becoming NaN.
        T len = length();
        if (len > T(-1e-8) && len < T(1e-8))
            return;
        // For example, (3, 4, 0) has length 5, so inv is 0.2 and the result is (0.6, 0.8, 0).
        T inv = T(1) / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    MyVector3 normalized() const {
        MyVector3 v = *this;
        v.normalize();
        return v;
    }
};

// s must already have type T for the template to deduce: 2.0f * v works for float vectors, but 2 *
// v does not compile.
template <class T> inline MyVector3<T> operator*(T s, const MyVector3<T>& v) {
    return v * s;
}
template <class T> inline T dot(const MyVector3<T>& a, const MyVector3<T>& b) {
    return a.dot(b);
}
template <class T> inline MyVector3<T> cross(const MyVector3<T>& a, const MyVector3<T>& b) {
    return a.cross(b);
}

// A default-built vector is (0, 0).
template <class T> struct MyVector2 {
    T x = 0, y = 0;

    MyVector2() = default;
    MyVector2(T x_, T y_) : x(x_), y(y_) {}
    // Explicit, so a 3-vector is never silently cut down; z is dropped.
    explicit MyVector2(const MyVector3<T>& v) : x(v.x), y(v.y) {}

    void set(T x_, T y_) {
        x = x_;
        y = y_;
    }
    void scale(T s) {
        x *= s;
        y *= s;
    }

    MyVector2 operator+(const MyVector2& b) const { return MyVector2(x + b.x, y + b.y); }
    MyVector2 operator-(const MyVector2& b) const { return MyVector2(x - b.x, y - b.y); }
    MyVector2 operator-() const { return MyVector2(-x, -y); }
    MyVector2 operator*(T s) const { return MyVector2(x * s, y * s); }
    MyVector2 operator/(T s) const {
        // Reciprocal division, as in the 3-component vector; s = 0 gives infinite or NaN
        // components.
        T inv = T(1) / s;
        return MyVector2(x * inv, y * inv);
    }
    MyVector2& operator+=(const MyVector2& b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    MyVector2& operator-=(const MyVector2& b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    bool operator==(const MyVector2& b) const { return x == b.x && y == b.y; }
    bool operator!=(const MyVector2& b) const { return !(*this == b); }

    // Any index other than 0 reads y.
    T& operator[](int i) { return i == 0 ? x : y; }
    const T& operator[](int i) const { return i == 0 ? x : y; }

    T dot(const MyVector2& b) const { return x * b.x + y * b.y; }
    T lengthSquared() const { return x * x + y * y; }
    T length() const { return std::sqrt(lengthSquared()); }

    void normalize() {
        // The same 1e-8 threshold as the 3-component vector: a shorter vector is returned
        // unchanged.
        T len = length();
        if (len > T(-1e-8) && len < T(1e-8))
            return;
        T inv = T(1) / len;
        x *= inv;
        y *= inv;
    }
};

// Homogeneous 4-vector: light and eye positions, transformPoint.
template <class T> struct MyVector4 {
    // w defaults to 1, so a default-built vector is the point at the origin, not a direction.
    T x = 0, y = 0, z = 0, w = 1;

    MyVector4() = default;
    MyVector4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(T x_, T y_, T z_, T w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }
    bool operator==(const MyVector4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const MyVector4& b) const { return !(*this == b); }
    // Any index of 3 or more, or a negative one, reads w.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};
