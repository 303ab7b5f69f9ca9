#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "math/trig.h"

namespace {

uint64_t bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

struct Pin {
    double x, sin, cos;
};

// The exact bits every build must give. The last rows are angles where the C
// library on an x86-64 with FMA rounds the other way: a library function
// swapped back in fails here.
const Pin kPins[] = {
    {0x0p+0, 0x0p+0, 0x1p+0},
    {-0x0p+0, -0x0p+0, 0x1p+0},
    {0x0.0000000000001p-1022, 0x0.0000000000001p-1022, 0x1p+0}, // smallest subnormal
    {0x1p-27, 0x1p-27, 0x1p+0},
    {0x1p-26, 0x1p-26, 0x1.fffffffffffffp-1},
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1}, // pi/4
    {0x1.921fcp-1, 0x1.6a09edfee58bap-1, 0x1.6a09ded101c54p-1},         // just past, reduced
    {0x1p-1, 0x1.eaee8744b05fp-2, 0x1.c1528065b7d5p-1},
    {0x1p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {-0x1p+0, -0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {0x1p+1, 0x1.d18f6ead1b446p-1, -0x1.aa22657537205p-2},
    {0x1.8p+1, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
    {0x1.921fb54442d18p+0, 0x1p+0, 0x1.1a62633145c07p-54},  // pi/2
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1p+0}, // pi
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1p+0}, // 2 pi
    {0x1.4p+3, -0x1.1689ef5f34f52p-1, -0x1.ad9ac890c6b1fp-1},
    {-0x1.91p+6, 0x1.1bf00980dc35cp-2, 0x1.ebec72ba6b0ecp-1},
    {0x1.f44p+9, 0x1.fd948c50a7a0dp-1, 0x1.8dbff75eb664fp-4},
    // Both sides of the switch to the reduction in integers.
    {0x1.3921fafffffffp+20, -0x1.df799741c6e16p-1, 0x1.6727395a661f2p-2},
    {0x1.3921fbp+20, -0x1.df799741134dcp-1, 0x1.6727395e25125p-2},
    {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1}, // 1e22
    // The double closest to a multiple of pi/2: cos is about 2^-61.
    {0x1.6ac5b262ca1ffp+849, 0x1p+0, -0x1.14ae72e6ba22fp-61},
    {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {-0x1.fffffffffffffp+1023, -0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {-0x1.4dd3ac332872p+2, 0x1.c06c06687a8d4p-1, 0x1.ee36a4de3ce9bp-2},
    {-0x1.0de9d0f734326p+2, 0x1.c28bb253997f1p-1, -0x1.e66d13322b00ep-2},
    {0x1.63fbf7d4c2482p+2, -0x1.51f69c4dd84c8p-1, 0x1.809c23e4d684bp-1},
    {0x1.2e123754703bcp+1, 0x1.68aef4867756p-1, -0x1.6b638d0b525a6p-1},
    {0x1.481d7a8a564bcp+1, 0x1.17d05dd052df4p-1, -0x1.acc672ddbe2ddp-1},
    {0x1.9f071ca66bfdp-1, 0x1.730c140924983p-1, 0x1.60ccdab3c1856p-1},
};

TEST(Trig, PinnedBits) {
    for (const Pin& p : kPins) {
        EXPECT_EQ(bits(mymath::sin(p.x)), bits(p.sin)) << std::hexfloat << "sin " << p.x;
        EXPECT_EQ(bits(mymath::cos(p.x)), bits(p.cos)) << std::hexfloat << "cos " << p.x;
    }
}

TEST(Trig, InfinityAndNaNGiveNaN) {
    for (double x : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        EXPECT_TRUE(std::isnan(mymath::sin(x))) << x;
        EXPECT_TRUE(std::isnan(mymath::cos(x))) << x;
    }
}

// Error in ulps of the double result against a reference of 64 bits.
double ulpError(double got, long double want) {
    const double w = std::fabs(static_cast<double>(want));
    const double ulp = w < DBL_MIN ? 0x1p-1074 : std::nextafter(w, HUGE_VAL) - w;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// Against the x87 long double functions (11 more bits than a double), over
// the angles a match sees and far beyond: never more than 1 ulp.
TEST(Trig, WithinOneUlpOfTheTrueValue) {
    if (LDBL_MANT_DIG < 64)
        GTEST_SKIP() << "needs a long double of 64 bits as the reference";
    struct Range {
        double lo, hi;
        bool logarithmic;
    };
    const Range ranges[] = {
        {-0.8, 0.8, false}, {-7.0, 7.0, false},  {-1e4, 1e4, false},   {-2e6, 2e6, false},
        {1e6, 1e22, true},  {1e22, 1e308, true}, {1e-300, 1e-5, true},
    };
    std::mt19937_64 random(2026);
    for (const Range& r : ranges) {
        double worst = 0.0, worstAt = 0.0;
        for (int i = 0; i < 100000; ++i) {
            const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
            double x = r.lo + u * (r.hi - r.lo);
            if (r.logarithmic) {
                x = std::exp(std::log(r.lo) + u * (std::log(r.hi) - std::log(r.lo)));
                if (random() & 1)
                    x = -x;
            }
            const long double lx = x;
            for (double e : {ulpError(mymath::sin(x), sinl(lx)), ulpError(mymath::cos(x), cosl(lx))})
                if (e > worst) {
                    worst = e;
                    worstAt = x;
                }
        }
        EXPECT_LE(worst, 1.0) << std::hexfloat << "at " << worstAt << " in [" << r.lo << ", " << r.hi << "]";
    }
    // Next to multiples of pi/2, where the reduction cancels most bits.
    double worst = 0.0;
    for (int k = 1; k < 200000; ++k) {
        const double x = k * 1.5707963267948966;
        for (double d : {std::nextafter(x, 0.0), x, std::nextafter(x, HUGE_VAL)}) {
            worst = std::fmax(worst, ulpError(mymath::sin(d), sinl(d)));
            worst = std::fmax(worst, ulpError(mymath::cos(d), cosl(d)));
        }
    }
    EXPECT_LE(worst, 1.0);
}

TEST(Trig, OddAndEven) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 10000; ++i) {
        const double x = std::uniform_real_distribution<double>(-1e7, 1e7)(random);
        EXPECT_EQ(bits(mymath::sin(-x)), bits(-mymath::sin(x))) << std::hexfloat << x;
        EXPECT_EQ(bits(mymath::cos(-x)), bits(mymath::cos(x))) << std::hexfloat << x;
    }
}

} // namespace
