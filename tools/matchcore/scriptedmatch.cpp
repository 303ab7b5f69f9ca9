/*
 * Plays a seed's script against a Match and writes everything through a StateWriter. The
 * constructor copies the field, shapes its pieces unless the match is for a record, and builds the
 * Match with the network setup at restitution 1.0; field_ is declared before match_, so it is
 * ready when match_ is built from it. play sizes the script from the kick-off, orders the actions
 * by arrival, and walks a half-second grid. runMatchTo is shared with the record replay.
 */
#include "scriptedmatch.h"

#include <algorithm>

#include "script.h"

namespace {

// field is taken by value, so the caller's world stays as loaded.
World shaped(World field, uint64_t seed, bool forRecord) {
    if (!forRecord)
        shapePieces(seed, field);
    return field;
}

} // namespace

ScriptedMatch::ScriptedMatch(const World& kickOff, const std::string& magic, uint64_t seed, bool forRecord)
    : seed_(seed), forRecord_(forRecord), field_(shaped(kickOff, seed, forRecord)), match_(field_, [&magic] {
          MatchSetup s = networkSetup(1.0);
          s.magic = magic;
          return s;
      }()) {}

bool ScriptedMatch::ok(std::string& why) const {
    if (!match_.ok()) {
        why = "the physics engine could not be set up";
        return false;
    }
    // The ball is the piece at index Match::ball, so the kick-off needs more pieces than that
    // index.
    if (match_.kickOff().dibs.size() <= static_cast<std::size_t>(Match::ball)) {
        why = "the arrangement has no ball";
        return false;
    }
    return true;
}

void runMatchTo(Match& match, double t, StateWriter& out) {
    // Each step must move past last. If nextEventTime repeats a time or returns NaN, the loop
    // stops instead of spinning.
    double last = -1.0;
    for (;;) {
        const double next = match.nextEventTime();
        // A moment that does not move on is left to advanceTo's own guard.
        if (!(next <= t) || !(next > last))
            break;
        last = next;
        match.advanceTo(next);
        const std::vector<MatchEvent> events = match.takeEvents();
        // A step with no events writes no state line.
        if (events.empty())
            continue; // a friction step
        for (const MatchEvent& e : events)
            out.event(e);
        out.states("at", next, match.world());
    }
    // The last advance to t itself writes its events but no states; callers write their own state
    // line for t.
    match.advanceTo(t);
    for (const MatchEvent& e : match.takeEvents())
        out.event(e);
}

void ScriptedMatch::play(double until, StateWriter& out, MatchRecorder* recorder) {
    match_.start();
    out.header("seed " + std::to_string(seed_));
    ScriptTable table;
    table.width = match_.kickOff().table.width;
    table.height = match_.kickOff().table.height;
    table.pieces = static_cast<int>(match_.kickOff().dibs.size());
    table.spells = static_cast<int>(match_.spellBook().size());
    table.minesSpell = match_.minesSpell();
    std::vector<ScriptAction> script = makeScript(seed_, table, until);
    // For a record every action arrives at its stamp, so none needs the match to rewind.
    if (forRecord_)
        for (ScriptAction& a : script)
            a.arrival = a.t;
    // Stamps rise strictly, and a stable sort keeps stamp order among equal arrivals: an action
    // stamped 2.0 arriving at 2.125 stays ahead of one stamped and arriving at 2.125.
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptAction& a, const ScriptAction& b) { return a.arrival < b.arrival; });

    out.states("every", 0.0, match_.world());
    std::size_t next = 0;
    // Grid points run from 0.5 to the last one not above until, 1200 of them for 600 s. Actions
    // arriving at or before a grid point are taken before its states are written.
    for (int half = 1; half / 2.0 <= until; ++half) {
        const double grid = half / 2.0;
        for (; next < script.size() && script[next].arrival <= grid; ++next) {
            const ScriptAction& a = script[next];
            runMatchTo(match_, a.arrival, out);
            MatchEvent e;
            const char* what = "kick";
            if (a.kind == ScriptAction::kick) {
                // The match first runs to the arrival, and the action is applied at its stamp a.t,
                // which for a late one lies in the past.
                e = match_.kickAt(a.t, a.piece, MyVector3<double>(a.vx, a.vy, 0.0));
            } else if (a.kind == ScriptAction::cast) {
                what = "cast";
                e = match_.castAt(a.t, a.side, a.spell, a.level, a.caster, a.piece);
            } else {
                what = "mine";
                e = match_.mineAt(a.t, a.side, a.level, a.x, a.y);
            }
            // A returned contact event marks an action the match did not take, so only taken
            // actions reach the recorder.
            const bool taken = e.kind != MatchEvent::contact;
            out.action(what, a.t, e.id, taken);
            if (recorder && taken)
                recorder->taken(a);
            for (const MatchEvent& later : match_.takeEvents())
                out.event(later);
            out.states("after", a.arrival, match_.world());
        }
        runMatchTo(match_, grid, out);
        out.states("every", grid, match_.world());
        if (recorder && half % 10 == 0)
            recorder->keyframe(grid, match_.world()); // every 5 s, as the server keeps them
    }
    // The end is stamped with until even when the last grid point is below it: until 7.3 ends the
    // grid at 7.0.
    if (recorder)
        recorder->end(until, match_);
}
