// For bench_server_match_libc only: the C library's sin and cos in place of
// ours, as the server ran matches before it had its own. Linked ahead of
// zf_math, so that its trig.o is never pulled in.
#include <cmath>

#include "math/trig.h"

namespace mymath {
double sin(double x) {
    return std::sin(x);
}
double cos(double x) {
    return std::cos(x);
}
} // namespace mymath
