// What the server's own run of each match costs: one whole scripted match
// (a kick every 2 s, sides taking turns, 60 s of match time) driven through
// the lobby on a hand-moved clock, as the event loop would drive it: the
// sweep every 0.25 s, the match clock every 0.1 s. Three variants:
//   0  the lobby without the server's run (what matches cost before),
//   1  with it (goals checked, reports comparable),
//   2  with it and the match record written to a temporary folder,
//   3  as 2, with 50 spectators following the match (watch delay 10 s).
// The counters extrapolate to 1,000 concurrent matches: the share of one core
// they keep busy. Run it from the repository root (it reads Data/).
#include "server/accounts.h"
#include "server/fieldrules.h"
#include "server/lobby.h"
#include "server/offlineserver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Results are not what is measured here.
class NullResults : public ResultStore {
public:
    bool recordResult(const MatchResult&, RatingChange&) override { return true; }
};

class NullLink : public PlayerLink {
public:
    void send(const WorldPacket&) override {}
    void close(const std::string&) override {}
    const std::string& peerAddress() const override { return address; }
    std::string address = "127.0.0.1:1";
};

std::vector<PiecePosition> kickOff(const FieldRules& field, int side) {
    std::vector<PiecePosition> out;
    for (uint32_t i = side == 1 ? 0 : 5; i < (side == 1 ? 5u : 10u); ++i)
        out.push_back(PiecePosition{i, Vec2d(field.kickOff.dibs[i].mpos.x, field.kickOff.dibs[i].mpos.y)});
    return out;
}

constexpr double kMatchSeconds = 60.0;

void BM_ServerMatch(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    FieldRules field;
    std::string error;
    if (!field.load("Data", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (variant == 0)
        field.kickOff.dibs.clear(); // no run of its own
    NullResults store;
    ManualClock clock;
    LobbyLimits limits;
    limits.matchSeconds = kMatchSeconds;
    Lobby lobby(limits, field, store, clock);
    const std::string dir = "/tmp/bench_server_match_" + std::to_string(::getpid());
    if (variant >= 2) {
        std::filesystem::create_directories(dir);
        lobby.recordInto(dir);
    }
    NullLink links[2];
    lobby.join(links[0], Account{1, "host", "", {}, {}, 0, 0, ""});
    lobby.join(links[1], Account{2, "guest", "", {}, {}, 0, 0, ""});
    constexpr uint32_t kSpectators = 50;
    std::vector<NullLink> watchers(variant == 3 ? kSpectators : 0);
    for (uint32_t i = 0; i < watchers.size(); ++i)
        lobby.join(watchers[i], Account{100 + i, "watcher" + std::to_string(i), "", {}, {}, 0, 0, ""});
    // Kicks that keep the pieces and the ball busy: forwards, a little across.
    const Vec2d kicks[] = {Vec2d(40, 450), Vec2d(-120, 400), Vec2d(200, 380), Vec2d(-60, 440),
                           Vec2d(10, 470)};
    uint32_t serial = 0;
    for (auto _ : state) {
        lobby.invite(1, 2);
        lobby.accept(2, 1, true);
        lobby.ready(1, ReadyRequest{kickOff(field, 1)});
        lobby.ready(2, ReadyRequest{kickOff(field, 2)});
        // Each spectator is let in once every few seconds (a watch sends the log so far).
        ++serial; // one set-up per iteration
        if (!watchers.empty())
            clock.mono += 20.0;
        for (uint32_t i = 0; i < watchers.size(); ++i)
            lobby.watch(100 + i, serial);
        int n = 0;
        for (int step = 1; lobby.matchCount() > 0; ++step) {
            clock.advance(0.05);
            if (step % 40 == 0) { // every 2 s
                const bool host = n % 2 == 0;
                const Vec2d v = kicks[n % 5];
                lobby.kick(host ? 1 : 2, KickRequest{static_cast<uint32_t>((host ? 0 : 5) + n % 5),
                                                     host ? v : Vec2d(-v.x, -v.y)});
                ++n;
            }
            if (step % 2 == 0)
                lobby.clockTick();
            if (step % 5 == 0)
                lobby.tick();
        }
    }
    // CPU seconds per match spread over its 60 s, for 1,000 at once: the
    // counter is measured time / (matches x 60 s / 1000).
    state.counters["cores_per_1000"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMatchSeconds / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (variant >= 2) {
        // What a match held: its kicks and goals, read back from the last record.
        std::string last;
        for (const auto& f : std::filesystem::directory_iterator(dir))
            if (last.empty() || f.path().string() > last)
                last = f.path().string();
        record::Record r;
        if (!last.empty() && record::readFile(last, r, error)) {
            double kicks = 0, goals = 0;
            for (const record::Entry& e : r.entries) {
                kicks += e.type == record::kick;
                goals += e.type == record::goal;
            }
            state.counters["kicks"] = kicks;
            state.counters["keyframes"] = static_cast<double>(r.entries.size()) - kicks - goals - 1;
        }
        std::filesystem::remove_all(dir);
    }
}

} // namespace

BENCHMARK(BM_ServerMatch)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The lobby logs every match on standard error: thousands of lines here.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
