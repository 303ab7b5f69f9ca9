#include "runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "sim/Magic/ClAllSpell.h"
#include "sim/force.h"
#include "sim/intellect.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"
#include "sim/physics.h"
#include "sim/rules.h"
#include "sim/world.h"

namespace {

// Numbers with 17 significant digits, so that a double reads back exactly.
void printNumber(std::FILE* out, double v)
{
    if (std::isfinite(v))
        std::fprintf(out, "%.17g", v);
    else
        std::fputs("null", out);
}

struct EventPrinter {
    std::FILE* out;
    double passStart;
};

void printEvent(void* user, const PhysicsEvent& e)
{
    auto* p = static_cast<EventPrinter*>(user);
    const char* kind = e.type == event_piece ? "piece"
                       : e.type == event_wall ? "wall"
                       : e.type == event_point ? "column"
                                               : "mine";
    std::fputs("{\"t\":", p->out);
    printNumber(p->out, p->passStart + e.elapsed);
    std::fprintf(p->out, ",\"event\":\"%s\",\"a\":%d,\"b\":%d}\n", kind, e.piece, e.partner);
}

void printStates(std::FILE* out, double t, const __world& world)
{
    std::fputs("{\"t\":", out);
    printNumber(out, t);
    std::fputs(",\"states\":[", out);
    for (std::size_t i = 0; i < world.dibs.size(); ++i) {
        const __dib& d = world.dibs[i];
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

bool readable(const std::string& path)
{
    std::ifstream in(path);
    return static_cast<bool>(in);
}

} // namespace

int runMatch(const RunnerOptions& o, std::FILE* out, std::FILE* err)
{
    __world loaded;
    if (!loaded.loadForm(o.form.c_str())) {
        std::fprintf(err, "zelvikfootball-sim: cannot load the field file %s\n", o.form.c_str());
        return 2;
    }
    if (!loaded.loadArrangement(o.arr.c_str())) {
        std::fprintf(err, "zelvikfootball-sim: cannot load the arrangement file %s\n", o.arr.c_str());
        return 2;
    }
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
    // scene's objects.
    // Assigned, not copy-constructed: a copy would share the loaded world's mines.
    __world running;
    running = loaded;
    Physics physics(running, o.restitution);
    if (!physics.ok()) {
        std::fprintf(err, "zelvikfootball-sim: the physics engine could not be set up\n");
        return 2;
    }
    OTable table(running.table);
    std::vector<ODib> odibs;
    odibs.reserve(running.dibs.size());
    for (__dib& d : running.dibs)
        odibs.emplace_back(d);
    ClAllMines mines(running.mines);
    Force force;
    ClAllSpell spells(running, o.magic);
    if (o.magicGiven && spells.loadResult() != ClAllSpell::LoadResult::Ok) {
        std::fprintf(err, "zelvikfootball-sim: bad spell file %s\n", o.magic.c_str());
        return 2;
    }
    ClIntellect intellect(running, o.intellect);

    TrainingRules rules(loaded, running);
    TrainingRules::Objects objects;
    objects.physics = &physics;
    objects.mines = &mines;
    objects.spells = &spells;
    objects.intellect = o.ai ? &intellect : nullptr;
    objects.force = &force;
    objects.wallsChanged = &table.wallsChanged;
    rules.setObjects(objects);
    rules.setFriction(o.friction, o.mu);
    spells.init();
    rules.start();
    bool training = true;

    std::vector<ScriptedKick> kicks = o.kicks;
    std::stable_sort(kicks.begin(), kicks.end(),
                     [](const ScriptedKick& a, const ScriptedKick& b) { return a.t < b.t; });
    std::size_t nextKick = 0;

    EventPrinter printer{out, 0.0};
    if (o.events)
        physics.setEventListener(printEvent, &printer);

    const float dt = o.dt;
    double t = 0.0;
    double nextStates = 0.0;
    while (t < o.until) {
        if (o.statesEvery > 0.0 && t >= nextStates) {
            printStates(out, t, running);
            // The next multiple of the period after t; with a period far below
            // the clock's resolution that is simply the next pass.
            nextStates = (std::floor(t / o.statesEvery) + 1.0) * o.statesEvery;
            if (!(nextStates > t))
                nextStates = std::nextafter(t, HUGE_VAL);
        }
        for (; nextKick < kicks.size() && kicks[nextKick].t <= t; ++nextKick) {
            const ScriptedKick& k = kicks[nextKick];
            __dib& d = running.dibs[static_cast<std::size_t>(k.index)];
            // The game's kick: refused for a dead piece and after the match.
            if (d.group == group_dead || !training)
                continue;
            d.setVelocity(MyVector3<double>(k.vx, k.vy, 0.0));
            physics.markChanged(static_cast<int>(k.index));
            physics.updateCollisions();
        }

        // Objects in the game scene's order: table, force, dibs, spells,
        // mines, computer players.
        table.update(dt);
        for (ODib& od : odibs)
            od.update(dt);
        spells.update(dt);
        mines.update(dt);
        if (o.ai)
            intellect.update(dt);

        if (training) {
            const TrainingRules::PassResult r = rules.update(dt);
            if (r.over) {
                training = false;
            } else {
                if (r.goal) {
                    std::fprintf(out, "{\"t\":");
                    printNumber(out, t);
                    std::fprintf(out, ",\"goal\":%d,\"score\":[%d,%d]}\n", r.goal, rules.score1, rules.score2);
                }
                printer.passStart = t;
                physics.advance(dt);
            }
        }
        t += static_cast<double>(dt);
    }
    printStates(out, t, running);
    std::fflush(out);
    return 0;
}
