// Sine and cosine of our own, so that every machine that runs a match gets the
// same bits: a C library picks its code by CPU, version and platform, and one
// ulp in a piece's turn becomes another match within seconds. Plain IEEE double
// arithmetic only (no library call, no fused multiply-add): argument reduction
// by pi/2 and minimax polynomials on [-pi/4, pi/4]. At most 1 ulp from the true
// value for every finite argument; NaN for infinities and NaN.
#pragma once

#include <cfloat>

// Intermediate results must be rounded to double exactly where the code says:
// x87 or any wider evaluation would give other bits.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "ZelvikFootball needs FLT_EVAL_METHOD == 0 (double arithmetic evaluated in double)"
#endif

namespace mymath {

double sin(double x);
double cos(double x);

} // namespace mymath
