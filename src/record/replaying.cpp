#include "record/replaying.h"

#include "sim/match.h"

namespace record {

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
    default:
        return true;
    }
}

} // namespace record
