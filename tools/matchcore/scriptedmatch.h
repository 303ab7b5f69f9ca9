// Plays one scripted network match and writes what happens: every event
// with every piece's state at its moment, each action of the script as it
// arrives, and every piece every half second.
#pragma once

#include <cstdint>
#include <string>

#include "sim/match.h"
#include "statewriter.h"

class ScriptedMatch {
public:
    // kickOff: the field with its pieces as loaded; magic: the spell file.
    ScriptedMatch(const __world& kickOff, const std::string& magic, uint64_t seed);

    // False with a reason when the match cannot be played.
    bool ok(std::string& why) const;
    void play(double until, StateWriter& out);

private:
    // Event by event up to t, writing each moment that had one.
    void runTo(double t, StateWriter& out);

    uint64_t seed_;
    __world field_;
    Match match_;
};
