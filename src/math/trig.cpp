#include "math/trig.h"

#include <cstdint>
#include <cstring>

// The constants come from pi computed to 1400 bits with integers
// (scripts/trig-constants.py prints them); the polynomial coefficients are the
// classic minimax fits for sin and cos on [-pi/4, pi/4].
namespace {

uint64_t bitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double fromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^e for a normal exponent; multiplying by it is exact.
double pow2(int e) {
    return fromBits(static_cast<uint64_t>(e + 1023) << 52);
}

// sin(x + y) for |x + y| <= ~pi/4, y the tail of a reduced argument below
// half an ulp of x (0 when there is none).
double kernelSin(double x, double y, bool hasTail) {
    const double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    if (!hasTail)
        return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x + y| <= ~pi/4.
double kernelCos(double x, double y) {
    const double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double one = 1.0 - hz;
    // 1 - hz rounded, plus what the rounding lost, so that the result keeps
    // its last bit for z near 0.5.
    return one + (((1.0 - one) - hz) + (z * r - x * y));
}

// pi/2 in three pieces of 33 bits (each product with a reduction count below
// 2^20 is exact) and their tails.
const double kInvPio2 = 6.36619772367581382433e-01;
const double kPio4 = 7.85398163397448278999e-01;
const double kPio2_1 = 1.57079632673412561417e+00, kPio2_1t = 6.07710050650619224932e-11;
const double kPio2_2 = 6.07710050630396597660e-11, kPio2_2t = 2.02226624879595063154e-21;
const double kPio2_3 = 2.02226624871116645580e-21, kPio2_3t = 8.47842766036889956997e-32;
// Adding and subtracting it rounds a double below 2^51 to an integer.
const double kToInt = 6755399441055744.0; // 1.5 * 2^52

// The fraction bits of 2/pi, 32 to a word, enough for the largest double.
const uint32_t kTwoOverPi[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D};
// pi/2 * 2^127, most significant word first.
const uint32_t kPio2Fixed[] = {0xC90FDAA2, 0x2168C234, 0xC4C6628B, 0x80DC1CD1};

// Big unsigned numbers as 32-bit limbs, least significant first.
template <int N> struct Limbs {
    uint32_t w[N] = {};
    bool bit(int i) const { return (w[i / 32] >> (i % 32)) & 1u; }
    int highestBit() const {
        for (int i = N - 1; i >= 0; --i)
            if (w[i])
                for (int b = 31; b >= 0; --b)
                    if ((w[i] >> b) & 1u)
                        return i * 32 + b;
        return -1;
    }
    uint64_t word(int i) const { return i >= 0 && i < N ? w[i] : 0u; }
    // count (at most 60) bits from bit `from` downwards, as an integer; bits
    // outside the number read as 0.
    uint64_t take(int from, int count) const {
        const int lo = from - count + 1;
        const int q = lo >= 0 ? lo / 32 : -((31 - lo) / 32);
        const int r = lo - 32 * q;
        uint64_t v = word(q) >> r | word(q + 1) << (32 - r);
        if (r > 0)
            v |= word(q + 2) << (64 - r);
        return v & ((uint64_t(1) << count) - 1);
    }
};

template <int A, int B> Limbs<A + B> multiply(const Limbs<A>& a, const Limbs<B>& b) {
    Limbs<A + B> p;
    for (int i = 0; i < A; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < B; ++j) {
            const uint64_t t = uint64_t(a.w[i]) * b.w[j] + p.w[i + j] + carry;
            p.w[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p.w[i + B] = static_cast<uint32_t>(carry);
    }
    return p;
}

// 32 bits of the fraction of 2/pi from bit i on (bits counted from 1).
uint32_t twoOverPiWord(int i) {
    const int k = i - 1;
    const uint64_t pair = uint64_t(kTwoOverPi[k / 32]) << 32 | kTwoOverPi[k / 32 + 1];
    return static_cast<uint32_t>(pair >> (32 - k % 32));
}

// x = y0 + y1 + n * pi/2 with |y0 + y1| <= pi/4, for a finite |x| >= 2^20 * pi/2,
// in integers: the bits of 2/pi that matter for x times 2/pi modulo 4.
int reduceLarge(double x, double* y) {
    const uint64_t u = bitsOf(x);
    const bool negative = (u >> 63) != 0;
    const int q = static_cast<int>((u >> 52) & 0x7ff) - 1075;
    const uint64_t m = (u & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);

    // x * 2/pi = m * sum(b_i * 2^(q - i)); bits with q - i >= 2 add multiples
    // of 4 and drop out. A window of 224 bits leaves an error below 2^-169,
    // far under the smallest reduced argument of any double (about 2^-62).
    constexpr int kWords = 7;
    constexpr int kWindow = 32 * kWords;
    const int s = q - 1 > 1 ? q - 1 : 1;
    Limbs<kWords> window;
    for (int i = 0; i < kWords; ++i)
        window.w[kWords - 1 - i] = twoOverPiWord(s + 32 * i);
    Limbs<2> mant;
    mant.w[0] = static_cast<uint32_t>(m);
    mant.w[1] = static_cast<uint32_t>(m >> 32);
    Limbs<kWords + 2> p = multiply(mant, window);

    // p * 2^-shift: two integer bits (the quadrant) above shift fraction bits.
    const int shift = s + kWindow - 1 - q;
    int n = static_cast<int>((p.bit(shift + 1) ? 2 : 0) + (p.bit(shift) ? 1 : 0));
    Limbs<kWords + 2> frac = p;
    for (int i = shift / 32; i < kWords + 2; ++i)
        frac.w[i] = i == shift / 32 ? frac.w[i] & ((1u << (shift % 32)) - 1u) : 0u;
    // Round to the nearest quadrant: a fraction of a half or more counts from
    // the next one, as 1 - fraction below it.
    bool below = false;
    if (frac.bit(shift - 1)) {
        below = true;
        n += 1;
        // 2^shift - frac, in place.
        uint64_t borrow = 0;
        for (int i = 0; i < kWords + 2; ++i) {
            const uint64_t top = i == shift / 32 ? (uint64_t(1) << (shift % 32)) : 0;
            const uint64_t full = top - frac.w[i] - borrow;
            frac.w[i] = static_cast<uint32_t>(full);
            borrow = (full >> 63) & 1u;
        }
    }
    const int lead = frac.highestBit();
    if (lead < 0) { // x is a multiple of pi/2 to all these bits: cannot happen for a double
        y[0] = y[1] = 0.0;
        return negative ? -n : n;
    }
    // 128 bits from the leading one, times pi/2.
    Limbs<4> top;
    for (int i = 0; i < 4; ++i)
        top.w[3 - i] = static_cast<uint32_t>(frac.take(lead - 32 * i, 32));
    Limbs<4> pio2;
    for (int i = 0; i < 4; ++i)
        pio2.w[3 - i] = kPio2Fixed[i];
    const Limbs<8> r = multiply(top, pio2);
    // r = y * 2^(127 + 127) / 2^(lead - shift): the value of bit b of r is
    // 2^(b - 254 + lead - shift).
    const int rLead = r.highestBit();
    const int scale = lead - shift - 254;
    const double c1 = static_cast<double>(r.take(rLead, 53)) * pow2(rLead - 52 + scale);
    const double c2 = static_cast<double>(r.take(rLead - 53, 53)) * pow2(rLead - 105 + scale);
    const double c3 = static_cast<double>(r.take(rLead - 106, 53)) * pow2(rLead - 158 + scale);
    const double tail = c2 + c3;
    double y0 = c1 + tail;
    double y1 = tail - (y0 - c1);
    if (below) {
        y0 = -y0;
        y1 = -y1;
    }
    if (negative) {
        y0 = -y0;
        y1 = -y1;
        n = -n;
    }
    y[0] = y0;
    y[1] = y1;
    return n;
}

// x = y[0] + y[1] + n * pi/2 with |y[0] + y[1]| <= ~pi/4; returns n.
int reduce(double x, double* y) {
    const uint32_t ix = static_cast<uint32_t>(bitsOf(x) >> 32) & 0x7fffffff;
    if (ix >= 0x413921fb) // |x| >= ~2^20 * pi/2
        return reduceLarge(x, y);

    double fn = x * kInvPio2 + kToInt - kToInt;
    int n = static_cast<int>(fn);
    double r = x - fn * kPio2_1;
    double w = fn * kPio2_1t;
    // The rounded quotient can be one off near a half; keep |y| <= pi/4.
    if (r - w < -kPio4) {
        --n;
        fn -= 1.0;
        r = x - fn * kPio2_1;
        w = fn * kPio2_1t;
    } else if (r - w > kPio4) {
        ++n;
        fn += 1.0;
        r = x - fn * kPio2_1;
        w = fn * kPio2_1t;
    }
    y[0] = r - w;
    // Cancellation: when y lost more bits than the first round carries,
    // subtract the next 33 bits of pi/2, and once more if needed.
    const int ex = static_cast<int>(ix >> 20);
    int ey = static_cast<int>((bitsOf(y[0]) >> 52) & 0x7ff);
    if (ex - ey > 16) {
        double t = r;
        w = fn * kPio2_2;
        r = t - w;
        w = fn * kPio2_2t - ((t - r) - w);
        y[0] = r - w;
        ey = static_cast<int>((bitsOf(y[0]) >> 52) & 0x7ff);
        if (ex - ey > 49) {
            t = r;
            w = fn * kPio2_3;
            r = t - w;
            w = fn * kPio2_3t - ((t - r) - w);
            y[0] = r - w;
        }
    }
    y[1] = (r - y[0]) - w;
    return n;
}

} // namespace

namespace mymath {

double sin(double x) {
    const uint32_t ix = static_cast<uint32_t>(bitsOf(x) >> 32) & 0x7fffffff;
    if (ix <= 0x3fe921fb) {  // |x| <= ~pi/4
        if (ix < 0x3e500000) // |x| < 2^-26: sin x rounds to x
            return x;
        return kernelSin(x, 0.0, false);
    }
    if (ix >= 0x7ff00000) // infinity or NaN
        return x - x;
    double y[2];
    switch (reduce(x, y) & 3) {
    case 0:
        return kernelSin(y[0], y[1], true);
    case 1:
        return kernelCos(y[0], y[1]);
    case 2:
        return -kernelSin(y[0], y[1], true);
    default:
        return -kernelCos(y[0], y[1]);
    }
}

double cos(double x) {
    const uint32_t ix = static_cast<uint32_t>(bitsOf(x) >> 32) & 0x7fffffff;
    if (ix <= 0x3fe921fb) {
        if (ix < 0x3e46a09e) // |x| < ~2^-27 * sqrt(2): cos x rounds to 1
            return 1.0;
        return kernelCos(x, 0.0);
    }
    if (ix >= 0x7ff00000)
        return x - x;
    double y[2];
    switch (reduce(x, y) & 3) {
    case 0:
        return kernelCos(y[0], y[1]);
    case 1:
        return -kernelSin(y[0], y[1], true);
    case 2:
        return -kernelCos(y[0], y[1]);
    default:
        return kernelSin(y[0], y[1], true);
    }
}

} // namespace mymath
