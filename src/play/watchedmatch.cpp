/*
 * Follows another pair's match as a spectator. The constructor places the readied start pieces and
 * starts the match. addKicks, addCast and addMine then feed stamped actions, which must not be
 * earlier than the clock that setClock moves forward. end records the final verdict and scores.
 */
#include "play/watchedmatch.h"

WatchedMatch::WatchedMatch(const World& kickOff, const WatchStart& start, const MatchSetup& setup)
    : start_(start) {
    World w = kickOff;
    for (const PiecePosition& p : start.pieces) {
        // Indexes past the field's pieces are skipped.
        if (p.index >= w.dibs.size())
            continue;
        Piece& d = w.dibs[p.index];
        // Pieces are placed on the plane and at rest.
        d.setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    match_ = std::make_unique<Match>(w, setup);
    if (match_->ok())
        match_->start();
}

bool WatchedMatch::addKicks(const std::vector<Kick>& kicks) {
    double last = kicks_.empty() ? -1.0 : kicks_.back().kickTime;
    // The floor is the later of the last kick and a value just under finalUpTo_, so a kick stamped
    // exactly at the clock time is still taken.
    if (finalUpTo_ > last)
        last = std::nextafter(finalUpTo_, -1.0);
    // The whole batch is checked before any kick is applied, so one bad kick rejects them all.
    // Times must rise strictly and stay within one day (86400 s).
    for (const Kick& k : kicks) {
        if (!k.valid() || !(k.kickTime > last) || k.kickTime > 86400.0)
            return false;
        last = k.kickTime;
    }
    for (const Kick& k : kicks) {
        match_->kickAt(k.kickTime, static_cast<int>(k.index),
                       MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
        kicks_.push_back(k);
    }
    return true;
}

bool WatchedMatch::addCast(const Cast& c) {
    // A cast stamped exactly at finalUpTo_ is still taken. It counts as taken only when the match
    // returns a cast event.
    if (!c.valid() || c.castTime < finalUpTo_ || c.castTime > 86400.0)
        return false;
    return match_
               ->castAt(c.castTime, static_cast<int>(c.side), static_cast<int>(c.spell),
                        static_cast<int>(c.level), static_cast<int>(c.caster), static_cast<int>(c.target))
               .kind == MatchEvent::cast;
}

bool WatchedMatch::addMine(const MineLaid& m) {
    if (!m.valid() || m.mineTime < finalUpTo_ || m.mineTime > 86400.0)
        return false;
    return match_
               ->mineAt(m.mineTime, static_cast<int>(m.side), static_cast<int>(m.level), m.position.x,
                        m.position.y)
               .kind == MatchEvent::mine;
}

bool WatchedMatch::setClock(const WatchClock& clock) {
    // A clock equal to the current one is accepted, and its scores replace the ones held.
    if (!clock.valid() || clock.time < finalUpTo_)
        return false;
    finalUpTo_ = clock.time;
    hostScore_ = clock.hostScore;
    guestScore_ = clock.guestScore;
    return true;
}

void WatchedMatch::end(const WatchEnd& end) {
    ended_ = true;
    ending_ = end;
    hostScore_ = end.hostScore;
    guestScore_ = end.guestScore;
    // The end never moves finalUpTo_ back.
    if (end.time > finalUpTo_)
        finalUpTo_ = end.time;
}
