// ClientPlay's match as set up: the sides, the score and the match the
// screen shows (clientplay_setup.cpp). A rebuild after a drop sets it again.
#pragma once

#include <memory>

#include "play/player.h"
#include "sim/halves.h"
#include "sim/match.h"

struct SetupState {
    bool host = false;
    std::shared_ptr<Player> opponent;
    int hostScore = 0;
    int guestScore = 0;
    Halves halves; // whose half is whose, as the server sees it
    // Lives until the next set-up, so that a scene showing it can go first.
    std::unique_ptr<Match> match;
};
