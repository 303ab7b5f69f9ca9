/*
 * Runs a training match from a field file, an arrangement file and scripted kicks, stepping it by
 * `dt` until `until`. All inputs are checked before the match is built, each failure with exit
 * code 2. Goals always print as JSON lines, other events only when asked. State lines print every
 * `statesEvery` seconds from time 0, with one more at the stop time.
 */
#include "runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "sim/match.h"

namespace {

// Numbers with 17 significant digits, so that a double reads back exactly.
void printNumber(std::FILE* out, double v) {
    // JSON has no NaN or infinity, so such values print as null.
    if (std::isfinite(v))
        std::fprintf(out, "%.17g", v);
    else
        std::fputs("null", out);
}

void printEvent(std::FILE* out, const MatchEvent& e) {
    // event_point prints as "column"; any type not listed prints as "mine".
    const char* kind = e.type == event_piece   ? "piece"
                       : e.type == event_wall  ? "wall"
                       : e.type == event_point ? "column"
                                               : "mine";
    std::fputs("{\"t\":", out);
    printNumber(out, e.time);
    std::fprintf(out, ",\"event\":\"%s\",\"a\":%d,\"b\":%d}\n", kind, e.piece, e.partner);
}

// One line holds every piece, each with its index in `dibs` and its group.
void printStates(std::FILE* out, double t, const World& world) {
    std::fputs("{\"t\":", out);
    printNumber(out, t);
    std::fputs(",\"states\":[", out);
    for (std::size_t i = 0; i < world.dibs.size(); ++i) {
        const Piece& d = world.dibs[i];
        std::fprintf(out, "%s{\"i\":%zu,\"x\":", i ? "," : "", i);
        printNumber(out, d.mpos.x);
        std::fputs(",\"y\":", out);
        printNumber(out, d.mpos.y);
        std::fputs(",\"vx\":", out);
        printNumber(out, d.vel.x);
        std::fputs(",\"vy\":", out);
        printNumber(out, d.vel.y);
        std::fputs(",\"w\":", out);
        printNumber(out, d.w.z);
        std::fprintf(out, ",\"group\":%d}", d.group);
    }
    std::fputs("]}\n", out);
}

// Only checks that the file opens; its contents are checked later by the match.
bool readable(const std::string& path) {
    std::ifstream in(path);
    return static_cast<bool>(in);
}

} // namespace

int runMatch(const RunnerOptions& o, std::FILE* out, std::FILE* err) {
    World loaded;
    if (!loaded.loadForm(o.form.c_str())) {
        std::fprintf(err, "zelvikfootball-sim: cannot load the field file %s\n", o.form.c_str());
        return 2;
    }
    if (!loaded.loadArrangement(o.arr.c_str())) {
        std::fprintf(err, "zelvikfootball-sim: cannot load the arrangement file %s\n", o.arr.c_str());
        return 2;
    }
    // Kick indices are checked against the loaded pieces so that no scripted kick names a piece
    // that does not exist.
    for (const ScriptedKick& k : o.kicks)
        if (k.index < 0 || static_cast<std::size_t>(k.index) >= loaded.dibs.size()) {
            std::fprintf(err, "zelvikfootball-sim: --kick piece %ld is not one of the %zu pieces\n", k.index,
                         loaded.dibs.size());
            return 2;
        }
    if (o.magicGiven && !readable(o.magic)) {
        std::fprintf(err, "zelvikfootball-sim: cannot read the spell file %s\n", o.magic.c_str());
        return 2;
    }
    if (o.intellectGiven && !readable(o.intellect)) {
        std::fprintf(err, "zelvikfootball-sim: cannot read the tuning file %s\n", o.intellect.c_str());
        return 2;
    }

    // As the training start does: the running world, its physics, then the
    // match's objects.
    Match::Setup setup;
    setup.kind = Match::Kind::training;
    setup.restitution = o.restitution;
    setup.friction = o.friction;
    setup.mu = o.mu;
    setup.ai = o.ai;
    setup.magic = o.magic;
    loadIntellectTuning(o.intellect, setup.intellect);
    Match match(loaded, setup);
    if (!match.ok()) {
        std::fprintf(err, "zelvikfootball-sim: the physics engine could not be set up\n");
        return 2;
    }
    // The spell file's load result is only checked when one was given.
    if (o.magicGiven && match.spells()->loadResult() != ClAllSpell::LoadResult::Ok) {
        std::fprintf(err, "zelvikfootball-sim: bad spell file %s\n", o.magic.c_str());
        return 2;
    }
    // Spells are initialised before the match starts.
    match.spells()->init();
    match.start();
    // A reference into the match, so each later print shows the current state.
    const World& running = match.world();

    std::vector<ScriptedKick> kicks = o.kicks;
    // Stable, so kicks given for the same time are applied in their command-line order.
    std::stable_sort(kicks.begin(), kicks.end(),
                     [](const ScriptedKick& a, const ScriptedKick& b) { return a.t < b.t; });
    std::size_t nextKick = 0;

    const float dt = o.dt;
    double t = 0.0;
    double nextStates = 0.0;
    // t is taken from the match after each step rather than summed from dt, so it is the match's
    // own clock.
    while (t < o.until) {
        // The first pass, at t 0, prints a line. With period 0.25 and t 0.26 the next is
        // (floor(1.04)+1)*0.25 = 0.5.
        if (o.statesEvery > 0.0 && t >= nextStates) {
            printStates(out, t, running);
            // The next multiple of the period after t; with a period far below
            // the clock's resolution that is simply the next pass.
            nextStates = (std::floor(t / o.statesEvery) + 1.0) * o.statesEvery;
            if (!(nextStates > t))
                nextStates = std::nextafter(t, HUGE_VAL);
        }
        // A kick is applied at the first pass whose time has reached it, before that pass's step,
        // so it can land up to one step late.
        for (; nextKick < kicks.size() && kicks[nextKick].t <= t; ++nextKick) {
            const ScriptedKick& k = kicks[nextKick];
            // The game's kick: refused for a dead piece and after the match.
            match.kick(static_cast<int>(k.index), MyVector3<double>(k.vx, k.vy, 0.0));
        }

        match.step(dt);
        for (const MatchEvent& e : match.events()) {
            // The score is read after the whole step, so two goals in one step both show the final
            // score.
            if (e.kind == MatchEvent::goal) {
                std::fprintf(out, "{\"t\":");
                printNumber(out, e.time);
                std::fprintf(out, ",\"goal\":%d,\"score\":[%d,%d]}\n", e.side, match.score1(),
                             match.score2());
            } else if (o.events) {
                printEvent(out, e);
            }
        }
        t = match.time();
    }
    printStates(out, t, running);
    std::fflush(out);
    return 0;
}
