/*
 * Replays a record on a fresh Match and writes the same kinds of lines as a scripted match. Every
 * played entry is fed to the match up front at its stamp. The match then runs forward on the
 * half-second grid and to each keyframe, where the encoded states must equal the record's exactly.
 * The physics version is checked before anything is loaded.
 */
#include "recordreplay.h"

#include <algorithm>
#include <vector>

#include "record/record.h"
#include "record/replaying.h"
#include "scriptedmatch.h"
#include "sim/match.h"

bool replayRecord(const std::string& path, const std::string& data, StateWriter& out, std::string& error) {
    record::Record r;
    if (!record::readFile(path, r, error, nullptr))
        return false;
    if (r.header.physicsVersion != record::kPhysicsVersion) {
        error = path + " was played with physics version " + std::to_string(r.header.physicsVersion) +
                "; this program plays version " + std::to_string(record::kPhysicsVersion);
        return false;
    }
    World kickOff;
    if (!record::loadStart(data, r.header, kickOff, error))
        return false;
    // The restitution comes from the record's header; the rest is the network setup.
    MatchSetup setup = networkSetup(r.header.restitution);
    setup.magic = data + "/Magic/Magic.txt";
    Match match(kickOff, setup);
    if (!match.ok()) {
        error = "the physics engine could not be set up";
        return false;
    }
    match.start();
    out.header("record");
    out.states("every", 0.0, match.world());
    // Played entries go in at their stamps ahead of the match, as a replay
    // does; then the match goes forward, half second by half second.
    double end = 0.0;
    for (const record::Entry& e : r.entries) {
        // end is the latest stamp of any entry, played or not, so the run reaches the record's
        // last entry.
        end = std::max(end, e.time);
        if (record::isPlayed(e) && !record::feed(match, e)) {
            error = path + ": the entry at byte " + std::to_string(e.offset) + " cannot be replayed";
            return false;
        }
    }
    // half counts half seconds. gridUpTo writes every grid point strictly before t: with a
    // keyframe at 5.0 it writes 0.5 to 4.5 and leaves 5.0 to the keyframe line. half carries over
    // between calls, so no grid point is written twice.
    int half = 1;
    auto gridUpTo = [&](double t) {
        for (; half / 2.0 < t; ++half) {
            runMatchTo(match, half / 2.0, out);
            out.states("every", half / 2.0, match.world());
        }
    };
    for (const record::Entry& e : r.entries) {
        if (e.type != record::keyframe)
            continue;
        gridUpTo(e.time);
        runMatchTo(match, e.time, out);
        const std::vector<record::PieceState> now = record::piecesOf(match.world());
        // Comparing encodings catches a difference in any bit; largestDifference only sizes it for
        // the message.
        if (record::encodePieces(now) != record::encodePieces(e.pieces)) {
            error = path + ": the keyframe at " + std::to_string(e.time) + " s differs from the replay by " +
                    std::to_string(record::largestDifference(e.pieces, now));
            return false;
        }
        out.states("keyframe", e.time, match.world());
    }
    gridUpTo(end);
    runMatchTo(match, end, out);
    out.states("end", end, match.world());
    // Truncation is reported after the replay, so the lines up to the cut have already been
    // written.
    if (r.truncated) {
        error = path + " is cut short inside an entry";
        return false;
    }
    return true;
}
