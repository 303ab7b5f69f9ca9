// Speed of the collision engine on a busy table, and proof that advance does
// not touch the heap once the engine is built.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <time.h>

#include "sim/physics.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

void* countedAlloc(std::size_t n) {
    if (g_counting)
        ++g_allocations;
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t n) {
    return countedAlloc(n);
}
void* operator new[](std::size_t n) {
    return countedAlloc(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

double threadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// The 1000 x 600 field with its four corner columns, and eleven pieces (ten
// team pieces and the ball) kicked hard in fixed pseudo-random directions.
void buildBusyTable(World& world, bool spin) {
    Table& t = world.table;
    const double xy[4][2] = {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}};
    for (auto& p : xy) {
        Point pt;
        pt.x = p[0];
        pt.y = p[1];
        t.points.push_back(pt);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        Wall w;
        w.A = i;
        w.B = (i + 1) % 4;
        computeWall(w, t.points[w.A], t.points[w.B]);
        t.walls.push_back(w);
    }
    uint64_t s = 12345;
    auto uniform = [&s](double lo, double hi) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * double(s >> 11) / double(1ull << 53);
    };
    for (int i = 0; i < 11; ++i) {
        Piece d;
        d.index = uint32_t(i);
        d.group = i == 10 ? 0 : (i < 5 ? 1 : 2);
        d.r = i == 10 ? 12 : 20;
        d.setMass(i == 10 ? 1 : 3);
        d.mpos.set(120 + 180 * (i % 5), 120 + 180 * (i / 5), 0);
        double a = uniform(0, 6.283185307179586), v = uniform(400, 500);
        d.vel.set(v * std::cos(a), v * std::sin(a), 0);
        d.cdist = spin && i != 10 ? uniform(0, 6) : 0;
        d.setSpin(spin ? uniform(-8, 8) : 0, uniform(0, 6.28));
        world.dibs.push_back(d);
    }
}

void BM_AdvanceBusyTable(benchmark::State& state) {
    World world;
    buildBusyTable(world, state.range(0) != 0);
    // Frame time in milliseconds: 10 is a game frame; 1000 shows the cost of an
    // event without the per-frame integration around it.
    const float dt = float(state.range(1)) / 1000.0f;
    Physics physics(world, 1.0);
    long events = 0;
    g_allocations = 0;
    g_counting = true;
    double start = threadCpuNs();
    for (auto _ : state) {
        physics.advance(dt);
        events += physics.eventsInLastAdvance();
        if (physics.hitEventBound()) {
            g_counting = false;
            state.SkipWithError("the event bound was hit");
            return;
        }
    }
    double ns = threadCpuNs() - start; // CPU time, as events_per_s uses
    g_counting = false;
    if (g_allocations != 0)
        state.SkipWithError("advance allocated on the heap");
    state.counters["events"] = double(events);
    state.counters["events_per_s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
    state.counters["ns_per_event"] = events ? ns / double(events) : 0.0;
    state.counters["heap_allocs"] = double(g_allocations);
}

} // namespace

BENCHMARK(BM_AdvanceBusyTable)
    ->ArgNames({"spin", "frame_ms"})
    ->ArgsProduct({{0, 1}, {10, 1000}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
