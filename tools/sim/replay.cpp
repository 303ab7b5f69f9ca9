/*
 * Replays a server's match record without a window, checking that it can be replayed here before
 * printing anything. It reads the record, rejects another physics version, and picks the field and
 * arrangement files, by default the ones the record names. The files' hashes must equal the
 * header's, and the loaded formation must have 11 pieces. Every played entry (kicks, casts, mines)
 * is fed to the match up front. The match is then advanced only forward: state lines every
 * `statesEvery` seconds, each keyframe checked by hash, and with verify every recorded goal looked
 * up. A summary goes to err.
 */
#include "replay.h"

#include <cmath>
#include <string>
#include <vector>

#include "jsonlines/stateline.h"
#include "record/record.h"
#include "record/replaying.h"
#include "sim/fieldcatalog.h"
#include "sim/match.h"

namespace {

void printState(std::FILE* out, double t, const World& w) {
    std::fputs((jsonText(stateLine(t, w)) + "\n").c_str(), out);
}

} // namespace

int runReplay(const RunnerOptions& given, std::FILE* out, std::FILE* err) {
    RunnerOptions o = given;
    record::Record r;
    std::string error;
    // readFile fills both the record and, on failure, the reason printed here.
    if (!record::readFile(o.replay, r, error)) {
        std::fprintf(err, "zelvikfootball-sim: %s\n", error.c_str());
        return 1;
    }
    const record::Header& h = r.header;
    if (h.physicsVersion != record::kPhysicsVersion) {
        std::fprintf(
            err, "zelvikfootball-sim: %s was played with physics version %u; this program plays version %u\n",
            o.replay.c_str(), h.physicsVersion, record::kPhysicsVersion);
        return 1;
    }
    // A record of a chosen field and formation names them: the files of that
    // name beside the default ones, unless others were given.
    auto beside = [](const std::string& path, const std::string& name, const char* ext) {
        // Keeps the directory of the default path and swaps in the record's name, e.g.
        // "data/default.form" with "big" gives "data/big.form"; a path without a slash gives just
        // "big.form".
        const std::size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name + ext;
    };
    // A path given on the command line wins over the name in the record.
    if (!o.formGiven && !h.fieldName.empty())
        o.form = beside(o.form, h.fieldName, ".form");
    if (!o.arrGiven && !h.formationName.empty())
        o.arr = beside(o.arr, h.formationName, ".arr");
    record::Hash form{}, arr{};
    if (!record::hashFile(o.form, form)) {
        std::fprintf(err, "zelvikfootball-sim: cannot read the field file %s\n", o.form.c_str());
        return 2;
    }
    if (!record::hashFile(o.arr, arr)) {
        std::fprintf(err, "zelvikfootball-sim: cannot read the arrangement file %s\n", o.arr.c_str());
        return 2;
    }
    // When both hashes differ, the message names only the field, since the field is tested first
    // in each choice.
    if (form != h.formHash || arr != h.arrangementHash) {
        std::fprintf(err, "zelvikfootball-sim: %s was played on another %s than %s (record %s, file %s)\n",
                     o.replay.c_str(), form != h.formHash ? "field" : "arrangement",
                     form != h.formHash ? o.form.c_str() : o.arr.c_str(),
                     record::hex(form != h.formHash ? h.formHash : h.arrangementHash).c_str(),
                     record::hex(form != h.formHash ? form : arr).c_str());
        return 1;
    }
    World kickOff;
    // The piece count is checked because the record's entries address pieces of an 11-piece
    // formation.
    if (!kickOff.loadForm(o.form.c_str()) || !kickOff.loadArrangement(o.arr.c_str()) ||
        kickOff.dibs.size() != 11) {
        std::fprintf(err, "zelvikfootball-sim: cannot load the field %s with the arrangement %s\n",
                     o.form.c_str(), o.arr.c_str());
        return 2;
    }
    // The match as the players and the server built it (the formation has its 11).
    record::placeStart(h, kickOff);
    Match match(kickOff, networkSetup(h.restitution));
    if (!match.ok()) {
        std::fprintf(err, "zelvikfootball-sim: the physics engine could not be set up\n");
        return 1;
    }
    match.start();
    double end = 0.0;
    std::size_t kicks = 0;
    std::size_t casts = 0;
    std::size_t mines = 0;
    // All played entries are handed to the match before time moves. `end` is the latest time of
    // any entry, keyframes and goals included.
    for (const record::Entry& e : r.entries) {
        end = std::max(end, e.time);
        if (!record::isPlayed(e))
            continue;
        if (!record::feed(match, e)) {
            // A mine entry is reported by its side, any other by its piece.
            const char* what = e.type == record::cast   ? "cast on piece"
                               : e.type == record::mine ? "mine of side"
                                                        : "kick of piece";
            std::fprintf(err, "zelvikfootball-sim: %s: the %s %u at %.17g s cannot be replayed\n",
                         o.replay.c_str(), what, e.type == record::mine ? e.side : e.piece, e.time);
            return 1;
        }
        // Any played entry that is neither a cast nor a mine counts as a kick.
        ++(e.type == record::cast ? casts : e.type == record::mine ? mines : kicks);
    }
    // A truncated record only warns here; it still makes the exit code 1 after the summary.
    if (r.truncated)
        std::fprintf(
            err,
            "zelvikfootball-sim: warning: %s stops inside an entry; replayed up to its last whole entry\n",
            o.replay.c_str());
    else if (!r.ended)
        std::fprintf(err, "zelvikfootball-sim: warning: %s has no end; replayed up to its last entry\n",
                     o.replay.c_str());

    // Keyframes and state lines in time order; the match only ever goes forward.
    std::size_t keyframes = 0;
    // Starts at 1, so no state line is printed at time 0; with `statesEvery` 0.5 the lines fall at
    // 0.5, 1.0, 1.5 and so on.
    std::size_t nextState = 1;
    // Each time is computed as n times the period rather than summed, so the times do not drift.
    auto stateAt = [&](std::size_t n) { return static_cast<double>(n) * o.statesEvery; };
    // Prints every state line due before t, or also at t when inclusive. With an exclusive call
    // before a keyframe at 1.0 s, the line for 1.0 waits for a later call, after the keyframe has
    // been checked.
    auto printUpTo = [&](double t, bool inclusive) {
        // Written as a negation so that a NaN period also prints nothing.
        if (!(o.statesEvery > 0.0))
            return;
        for (; stateAt(nextState) < t || (inclusive && stateAt(nextState) == t); ++nextState) {
            match.advanceTo(stateAt(nextState));
            // Events are drained and dropped; only positions matter here.
            match.takeEvents();
            printState(out, stateAt(nextState), match.world());
        }
    };
    for (const record::Entry& e : r.entries) {
        // Without verify no keyframe is visited, and the single call after the loop prints every
        // state line.
        if (e.type != record::keyframe || !o.verify)
            continue;
        printUpTo(e.time, false);
        match.advanceTo(e.time);
        match.takeEvents();
        const std::vector<record::PieceState> now = record::piecesOf(match.world());
        // The pieces are hashed the way the record stored them; the printed figure is the largest
        // difference from the recorded pieces.
        if (record::hashPieces(now) != e.hash) {
            // Flushed first so the state lines already printed come before the error.
            std::fflush(out);
            std::fprintf(err,
                         "zelvikfootball-sim: %s: the keyframe at %.17g s differs from the replay by %.17g\n",
                         o.replay.c_str(), e.time, record::largestDifference(e.pieces, now));
            return 1;
        }
        ++keyframes;
    }
    // Inclusive, so with end 3.0 and period 0.5 the last line is at exactly 3.0.
    printUpTo(end, true);
    match.advanceTo(end);
    match.takeEvents();
    if (o.verify) {
        // Every goal the server counted is one the replay scores, same side, same moment.
        std::vector<Match::Goal> goals = match.goals();
        // Goals are matched in order: each recorded goal is searched for from just past the
        // previous match. Its time must be exactly equal. Goals the replay scores that are not in
        // the record are passed over without failing.
        std::size_t g = 0;
        for (const record::Entry& e : r.entries) {
            if (e.type != record::goal)
                continue;
            bool found = false;
            for (; g < goals.size() && !found; ++g)
                found = goals[g].time == e.time && goals[g].side == static_cast<int>(e.side);
            if (!found) {
                std::fflush(out);
                std::fprintf(err,
                             "zelvikfootball-sim: %s: the goal for side %u at %.17g s is not in the replay\n",
                             o.replay.c_str(), e.side, e.time);
                return 1;
            }
        }
    }
    std::fflush(out);
    // Casts and mines are only mentioned when there were any.
    const std::string castText = (casts ? ", " + std::to_string(casts) + " casts" : std::string()) +
                                 (mines ? ", " + std::to_string(mines) + " mines" : std::string());
    std::fprintf(err,
                 "zelvikfootball-sim: %s: %s against %s, %zu kicks%s, %.3f s replayed, score %d - %d%s\n",
                 o.replay.c_str(), h.hostName.c_str(), h.guestName.c_str(), kicks, castText.c_str(), end,
                 match.score1(), match.score2(),
                 o.verify ? (", " + std::to_string(keyframes) + " keyframes verified").c_str() : "");
    // Reported after the summary, so a cut record still shows what was replayed.
    if (r.truncated) {
        std::fprintf(err, "zelvikfootball-sim: %s is cut short inside an entry\n", o.replay.c_str());
        return 1;
    }
    return 0;
}
