/*
 * Turns a record's header into a starting world and hands the record's played entries to a match.
 * loadStart loads the named field and formation, then placeStart centres the world on the field
 * and puts each listed piece at its recorded spot, at rest. feed passes kick, cast and mine
 * entries to the match and accepts an entry only when the match reports back an event of the same
 * kind.
 */
#include "record/replaying.h"

#include "sim/fieldcatalog.h"
#include "sim/match.h"

namespace record {

bool placeStart(const Header& h, World& kickOff) {
    if (!h.fieldName.empty())
        centreOnField(kickOff);
    for (const StartPiece& p : h.pieces) {
        // An index past the formation's pieces fails the whole placement, and pieces already moved
        // stay where they were put.
        if (p.index >= kickOff.dibs.size())
            return false;
        Piece& d = kickOff.dibs[p.index];
        d.setPosition(MyVector3<double>(p.x, p.y, 0.0));
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    return true;
}

bool loadStart(const std::string& dataDir, const Header& h, World& kickOff, std::string& error) {
    if (!loadFieldAndFormation(dataDir, h.fieldName, h.formationName, kickOff, error))
        return false;
    if (!placeStart(h, kickOff)) {
        error = "the record places a piece its formation lacks";
        return false;
    }
    return true;
}

bool isPlayed(const Entry& e) {
    return e.type == kick || e.type == cast || e.type == mine;
}

bool feed(Match& match, const Entry& e) {
    switch (e.type) {
    case kick:
        return match.kickAt(e.time, static_cast<int>(e.piece), MyVector3<double>(e.vx, e.vy, 0.0)).kind ==
               MatchEvent::kick;
    case cast:
        return match
                   .castAt(e.time, static_cast<int>(e.side), static_cast<int>(e.spell),
                           static_cast<int>(e.level), static_cast<int>(e.caster), static_cast<int>(e.piece))
                   .kind == MatchEvent::cast;
    case mine:
        return match.mineAt(e.time, static_cast<int>(e.side), static_cast<int>(e.level), e.x, e.y).kind ==
               MatchEvent::mine;
    // Goals, keyframes and other entries are not given to the match, so they count as accepted.
    default:
        return true;
    }
}

} // namespace record
