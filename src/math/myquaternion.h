// Quaternions: vector part x, y, z and scalar part w.
#pragma once

#include <cmath>

#include "math/mymatrix.h"
#include "math/myvector.h"
#include "math/trig.h"

template <class T> struct MyQuaternion {
    T x = 0, y = 0, z = 0, w = 1;

    MyQuaternion() = default;
    MyQuaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(T x_, T y_, T z_, T w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }

    // The axis is normalised first (a near-zero axis stays as given).
    void fromAxisAngle(const MyVector3<T>& axis, T angle) {
        MyVector3<T> a = axis;
        a.normalize();
        fromUnitAxisAngle(a, angle);
    }
    // For an axis already of unit length.
    void fromUnitAxisAngle(const MyVector3<T>& axis, T angle) {
        T s = T(mymath::sin(double(angle / T(2))));
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
        w = T(mymath::cos(double(angle / T(2))));
    }
    static MyQuaternion axisAngle(const MyVector3<T>& axis, T angle) {
        MyQuaternion q;
        q.fromAxisAngle(axis, angle);
        return q;
    }

    T normSquared() const { return x * x + y * y + z * z + w * w; }
    MyQuaternion conjugate() const { return MyQuaternion(-x, -y, -z, w); }

    // Hamilton product.
    MyQuaternion operator*(const MyQuaternion& b) const {
        return MyQuaternion(w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                            w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z);
    }
    MyQuaternion& operator*=(const MyQuaternion& b) { return *this = *this * b; }

    MyQuaternion operator*(T s) const { return MyQuaternion(x * s, y * s, z * s, w * s); }
    MyQuaternion& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    MyQuaternion operator+(const MyQuaternion& b) const {
        return MyQuaternion(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    MyQuaternion& operator+=(const MyQuaternion& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        w += b.w;
        return *this;
    }
    bool operator==(const MyQuaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const MyQuaternion& b) const { return !(*this == b); }

    // Keeps the numbers in range only; rotation divides by normSquared anyway.
    void normalizeL1() {
        T sum = std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w);
        if (sum == T(0)) {
            set(0, 0, 0, 1);
            return;
        }
        x /= sum;
        y /= sum;
        z /= sum;
        w /= sum;
    }

    // q (0, v) conj(q), divided by normSquared so that non-unit quaternions do not scale.
    MyVector3<T> rotate(const MyVector3<T>& v) const {
        MyQuaternion r = (*this * MyQuaternion(v.x, v.y, v.z, 0)) * conjugate();
        return MyVector3<T>(r.x, r.y, r.z) / normSquared();
    }

    // Transpose of the usual column-vector rotation matrix of q: the physics
    // uses it exactly so.
    MyMatrix3<T> toMatrix3() const {
        T s = T(2) / normSquared();
        return MyMatrix3<T>(T(1) - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w),
                            s * (x * y - z * w), T(1) - s * (x * x + z * z), s * (y * z + x * w),
                            s * (x * z + y * w), s * (y * z - x * w), T(1) - s * (x * x + y * y));
    }
};
