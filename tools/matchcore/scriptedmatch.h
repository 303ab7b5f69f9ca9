// Plays one scripted network match and writes what happens: every event
// with every piece's state at its moment, each action of the script as it
// arrives, and every piece every half second.
#pragma once

#include <cstdint>
#include <string>

#include "script.h"
#include "sim/match.h"
#include "statewriter.h"

// Event by event up to t, writing each moment that had one and the events
// of the last step.
void runMatchTo(Match& match, double t, StateWriter& out);

// What a record of the match needs: the actions the match took, in order,
// and its state at every keyframe.
class MatchRecorder {
public:
    virtual ~MatchRecorder() = default;
    virtual void taken(const ScriptAction& action) = 0;
    virtual void keyframe(double t, const World& world) = 0;
    virtual void end(double t, const Match& match) = 0;
};

class ScriptedMatch {
public:
    // kickOff: the field with its pieces as loaded; magic: the spell file.
    // For a record the pieces stay as loaded (a record keeps only their
    // places) and every action comes on time.
    ScriptedMatch(const World& kickOff, const std::string& magic, uint64_t seed, bool forRecord = false);

    // False with a reason when the match cannot be played.
    bool ok(std::string& why) const;
    void play(double until, StateWriter& out, MatchRecorder* recorder = nullptr);

private:
    uint64_t seed_;
    bool forRecord_;
    World field_;
    Match match_;
};
