/*
 * Checks the host's collision reports and piece updates before a player follows them, then applies
 * them to a match. readCollisionReport and readUpdateReport turn a wire message into a HostReport
 * only when every index, time and number passes. Otherwise they write a reason that names the
 * piece and the value, and leave out as it was. followReport first withdraws the placements that a
 * change voids, then places each reported piece at the report's time.
 */
#include "play/hostreport.h"

#include <algorithm>
#include <cstdio>

namespace {

// %.17g prints enough digits to give back the same double, so a reason shows the exact value that
// was refused, including a NaN or an infinity.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The first number of a piece that is not finite, named; empty when all are.
std::string badNumber(const char* const names[], const double values[], std::size_t n) {
    // Checks in order and reports only the first bad value: with {1.0, NaN, 2.0, 3.0} the result
    // is "position y is " followed by the printed NaN.
    for (std::size_t i = 0; i < n; ++i)
        if (!isFinite(values[i]))
            return std::string(names[i]) + " is " + number(values[i]);
    return std::string();
}

bool checkIndex(uint32_t index, std::string& why) {
    if (isPieceIndex(index))
        return true;
    // Signed on the clients' side of the wire.
    why = "piece index " + std::to_string(static_cast<int32_t>(index)) + " is out of range (0-" +
          std::to_string(pieceCount - 1) + ")";
    return false;
}

bool checkTime(double time, double now, std::string& why) {
    if (!isFinite(time))
        why = "time is " + number(time);
    else if (time < 0.0)
        why = "time " + number(time) + " is before the match";
    else if (time > now + kMaxReportLead)
        why =
            "time " + number(time) + " is more than " + number(kMaxReportLead) + " s ahead of " + number(now);
    else
        return true;
    return false;
}

} // namespace

bool readCollisionReport(const CollisionPayload& p, bool afterChange, double now, HostReport& out,
                         std::string& why) {
    // The piece count is capped before any time or number is looked at.
    if (p.pieces.size() > maxCollisionPieces) {
        why =
            std::to_string(p.pieces.size()) + " pieces (at most " + std::to_string(maxCollisionPieces) + ")";
        return false;
    }
    if (!checkTime(p.time, now, why))
        return false;
    // The report is built locally and copied to out only at the end, so a refusal halfway through
    // leaves out as it was.
    HostReport r;
    r.time = p.time;
    r.receivedAt = now;
    r.afterChange = afterChange;
    for (const CollisionPiece& c : p.pieces) {
        if (!checkIndex(c.index, why))
            return false;
        static const char* const names[] = {"position x", "position y", "velocity x", "velocity y"};
        const double values[] = {c.first.x, c.first.y, c.second.x, c.second.y};
        // why takes badNumber's result, and an empty string there means all four values are
        // finite.
        why = badNumber(names, values, 4);
        if (!why.empty()) {
            why = "piece " + std::to_string(c.index) + ": " + why;
            return false;
        }
        HostReport::Piece piece;
        // checkIndex has just kept the index within the piece range, so the cast to int cannot
        // overflow.
        piece.index = static_cast<int>(c.index);
        piece.position = c.first;
        piece.velocity = c.second;
        r.pieces.push_back(piece);
    }
    out = r;
    return true;
}

bool readUpdateReport(const PieceUpdates& u, double now, HostReport& out, std::string& why) {
    HostReport r;
    // An update carries no time of its own, so both its state time and its receive time are now.
    r.time = now;
    r.receivedAt = now;
    for (const PieceUpdate& p : u.pieces) {
        if (!checkIndex(p.index, why))
            return false;
        static const char* const names[] = {"position x", "position y", "velocity x", "velocity y", "spin"};
        const double values[] = {p.x, p.y, p.vx, p.vy, p.spin};
        why = badNumber(names, values, 5);
        if (!why.empty()) {
            why = "piece " + std::to_string(p.index) + ": " + why;
            return false;
        }
        HostReport::Piece piece;
        piece.index = static_cast<int>(p.index);
        piece.position = Vec2d(p.x, p.y);
        piece.velocity = Vec2d(p.vx, p.vy);
        // spinSet makes followReport pass the spin on to placeAt; collision reports leave it
        // unset, so placeAt gets nullopt.
        piece.spinSet = true;
        piece.spin = p.spin;
        r.pieces.push_back(piece);
    }
    out = r;
    return true;
}

bool followReport(Match& match, const HostReport& report) {
    // A change at its time voids what the host said of the moments after it
    // before the change (a late kick replays them), and all still ahead.
    if (report.afterChange)
        match.withdrawPlacementsAfter(std::min(report.time, report.receivedAt));
    bool ok = true;
    for (const HostReport::Piece& p : report.pieces) {
        const MatchEvent e =
            match.placeAt(report.time, p.index, MyVector3<double>(p.position.x, p.position.y, 0.0),
                          MyVector3<double>(p.velocity.x, p.velocity.y, 0.0),
                          p.spinSet ? std::optional<double>(p.spin) : std::nullopt);
        // Every piece is still placed after one fails; ok only records that at least one placement
        // was refused.
        ok = ok && e.kind == MatchEvent::placed;
    }
    return ok;
}
