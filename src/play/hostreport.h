// The host's reports as a player follows them when the server does not check
// the host (it offered no extensions, so it may be one that knows only the 42
// messages, and the host a game whose physics is not ours to the last bit):
// the reported pieces take the reported position and velocity at the
// report's time, and the match plays on from there. The host is not ours:
// every number is checked before anything is applied.
#pragma once

#include <string>
#include <vector>

#include "net/messages.h"
#include "sim/match.h"

struct HostReport {
    struct Piece {
        int index = -1;
        Vec2d position;
        Vec2d velocity;
        bool spinSet = false; // an update sets the spin too
        double spin = 0.0;
    };
    double time = 0.0;       // match time the pieces take their state at
    double receivedAt = 0.0; // match time the player took the report at
    // The host's match changed at time: what it said before of the moments
    // after it, and what is still ahead of receivedAt, is void.
    bool afterChange = false;
    std::vector<Piece> pieces;
};

// How far ahead of the own clock a report may be: clocks of players that
// asked the same time server agree far better; anything beyond is not a
// moment of this match and would only pile up.
constexpr double kMaxReportLead = 2.0;

// How much history a match that follows reports keeps: without the match
// clock nothing says when a kick can no longer come, and the reports would
// otherwise pile up for the whole match. Kicks come far sooner.
constexpr double kFollowedHistory = 30.0;

// A collision report taken at match time now; false with why (naming the
// piece and the number) when it cannot be followed.
bool readCollisionReport(const CollisionPayload& p, bool afterChange, double now, HostReport& out,
                         std::string& why);
// An update holds no time: it is taken at now, spin included.
bool readUpdateReport(const PieceUpdates& u, double now, HostReport& out, std::string& why);

// Applies a report to a network match: after a change, the placements it
// voids go first. False when the match refused a piece (a time older than
// every state it kept).
bool followReport(Match& match, const HostReport& report);
