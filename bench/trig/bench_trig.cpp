// Our sin and cos beside the C library's (glibc picks its code by CPU), per
// call: half angles of up to a few turns, as the pieces' orientation takes
// them, and large arguments, which take the reduction in integers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/trig.h"

namespace {

std::vector<double> angles(double lo, double hi) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> pick(lo, hi);
    std::vector<double> out(4096);
    for (double& a : out)
        a = pick(random);
    return out;
}

template <double (*Sin)(double), double (*Cos)(double)> void BM_SinCos(benchmark::State& state) {
    const std::vector<double> xs = state.range(0) ? angles(1e6, 1e12) : angles(-10.0, 10.0);
    std::size_t i = 0;
    for (auto _ : state) {
        const double x = xs[i++ & 4095];
        benchmark::DoNotOptimize(Sin(x));
        benchmark::DoNotOptimize(Cos(x));
    }
}

double libcSin(double x) {
    return std::sin(x);
}
double libcCos(double x) {
    return std::cos(x);
}

} // namespace

BENCHMARK_TEMPLATE(BM_SinCos, mymath::sin, mymath::cos)->Name("own")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_SinCos, libcSin, libcCos)->Name("libc")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
