// A running match of two other players, followed as a spectator: the server
// sends its start, then its stamped kicks once they are older than the
// spectator's delay, and a clock that says up to when the kicks are all in.
// The match is played here from those alone, as the players play it, so a
// spectator sees to the last bit what they saw, only later.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/messages.h"
#include "sim/match.h"

class WatchedMatch {
public:
    // kickOff: the field with its arrangement, as loaded; the readied pieces
    // of the start are put in place here.
    WatchedMatch(const World& kickOff, const WatchStart& start, const MatchSetup& setup = networkSetup());

    bool ok() const { return match_->ok(); }
    const WatchStart& start() const { return start_; }
    // Kicks in stamp order, none before the clock; false (none taken) otherwise.
    bool addKicks(const std::vector<Kick>& kicks);
    // A stamped cast, none before the clock; false (not taken) otherwise.
    bool addCast(const Cast& cast);
    bool addMine(const MineLaid& mine);
    // False for a clock that goes back.
    bool setClock(const WatchClock& clock);
    void end(const WatchEnd& end);

    // The match from the start pieces and the kicks so far; the caller moves
    // it on, never past finalUpTo().
    Match& match() { return *match_; }
    const std::vector<Kick>& kicks() const { return kicks_; }
    // Every kick before this match time is in; -1 before the first clock.
    double finalUpTo() const { return finalUpTo_; }
    uint32_t hostScore() const { return hostScore_; }
    uint32_t guestScore() const { return guestScore_; }
    bool ended() const { return ended_; }
    const WatchEnd& ending() const { return ending_; }

private:
    WatchStart start_;
    std::unique_ptr<Match> match_;
    std::vector<Kick> kicks_;
    double finalUpTo_ = -1.0;
    uint32_t hostScore_ = 0, guestScore_ = 0;
    bool ended_ = false;
    WatchEnd ending_;
};
