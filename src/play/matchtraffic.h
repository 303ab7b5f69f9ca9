// ClientPlay's running match as the kicks make it (clientplay_match.cpp):
// the stamped kicks, casts and mines, the own kicks shown before their stamp,
// and what the screen still has to blend in. Both players play it alike, so
// it holds nothing left uninitialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/messages.h"
#include "play/hostreport.h"
#include "sim/match.h"

struct MatchTraffic {
    // An own kick shown at once, until the server's stamp replaces it.
    struct Predicted {
        int piece = -1;
        Vec2d velocity;
        uint64_t id = 0;
        double sentAt = 0.0; // match time
    };

    std::unique_ptr<Match> sim;
    std::vector<Predicted> predicted;
    std::vector<MyVector3<double>> offsets; // shown minus simulated, per piece
    std::vector<double> blendLeft;          // seconds until each offset is gone
    std::size_t goalsSeen = 0;
    double shownAt = 0.0;
    int corrections = 0;
    double largestCorrection = 0.0;
    std::vector<SmsgKick> stamped; // every kick of the match, as stamped
    std::vector<SmsgCast> casts;   // every cast of the match, as stamped
    std::vector<SmsgMine> mines;   // every mine of the match, as stamped
    std::optional<HostReport> following;
    MatchMagic levels;
    bool gaveUp = false;                // this player sent CMSG_CAPITULATE in the running match
    std::optional<double> finalUpTo;    // match clock extension
    std::optional<EndReason> endReason; // read by the SMSG_END that follows
};
