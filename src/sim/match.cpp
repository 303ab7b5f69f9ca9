/*
 * Runs one match in one of two modes. Training steps by frames: objects and computer players
 * update, the rules open a pass, a ball past an end line scores and resets the field, and physics
 * advances by the frame. A network match is driven by events: kicks, casts, mines and placements
 * go into a log kept in time order, and advanceTo walks from one earliest event to the next
 * (contact, goal crossing, friction tick, effect end, mine expiry or logged entry). States
 * remembered along the way let an entry that arrives late rewind to the last state before it and
 * replay up to the present; reportedUpTo_ stops events that were already told from being told
 * again. commitUpTo lets go of states that no late entry can reach back to, and trims the log with
 * them.
 */
#include "sim/match.h"

#include "base/limits.h"
#include "base/textreader.h"
#include "sim/minelaying.h"
#include "sim/spells/special.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A network match runs with no computer players; the restitution is handed to its physics.
MatchSetup networkSetup(double restitution) {
    MatchSetup s;
    s.kind = MatchKind::network;
    s.restitution = restitution;
    s.ai = false;
    return s;
}

// mines_ and rules_ are bound to world_ itself, so world_ has to stay the same object for the
// whole match; every later reset assigns into it.
Match::Match(const World& kickOff, const Setup& setup) : setup_(setup), mines_(world_.mines), rules_(world_) {
    kickOff_ = kickOff;
    // Assigned, not copy-constructed: a copy would share the kick-off world's mines.
    world_ = kickOff_;
    physics_ = std::make_unique<Physics>(world_, setup_.restitution);
    table_ = std::make_unique<OTable>(world_.table);
    dibs_.reserve(world_.dibs.size());
    for (Piece& d : world_.dibs)
        dibs_.emplace_back(d);
    // Only non-network matches build spells and intellect objects, so spells_ and intellect_ stay
    // null in a network match and every use of them checks for that.
    if (setup_.kind != Kind::network) {
        // Spells read their file: never on the host's thread, which has no
        // use for them.
        spells_ = std::make_unique<ClAllSpell>(world_, setup_.magic);
        intellect_ = std::make_unique<ClIntellect>(world_, setup_.intellect);
    } else {
        // A network match reads the spell file into its own book_. If the read fails, the warning
        // is logged and the book stays empty.
        std::string text, why;
        if (readTextFile(setup_.magic, text, limits::maxSpellFileBytes, &why) == TextFileResult::Ok)
            ClAllSpell::read(text, bookContext_, 1, setup_.magic, book_);
        else
            physicsLog.writeWarning("%s, line %i\nno spells in this match: %s", __FILE__, __LINE__,
                                    why.c_str());
        // minesSpell_ ends as the index of the last book spell that places mines; mineAt refuses
        // every mine while it is negative.
        for (std::size_t i = 0; i < book_.size(); ++i)
            if (book_[i]->placesMines())
                minesSpell_ = static_cast<int>(i);
        // The halves are measured on the kick-off field; applyMine checks each mine against them.
        halves_.measure(kickOff_);
    }

    TrainingRules::Objects objects;
    objects.physics = physics_.get();
    objects.mines = &mines_;
    objects.spells = spells_.get();
    // The intellect is handed to the rules only when computer players are on.
    objects.intellect = setup_.ai ? intellect_.get() : nullptr;
    objects.wallsChanged = &table_->wallsChanged;
    rules_.setObjects(objects);
    rules_.setFriction(setup_.friction, setup_.mu);
    // Contacts found during a training pass come back through onPhysicsEvent, with this match as
    // the user pointer.
    physics_->setEventListener(&Match::onPhysicsEvent, this);
}

// Both modes clear the clock, the events, the log and the states. With keepFrom_ at minus
// infinity, every state from the start may be kept.
void Match::start() {
    time_ = 0.0;
    passStart_ = 0.0;
    over_ = false;
    events_.clear();
    goals_.clear();
    reportedUpTo_ = -1.0;
    reportKick_ = 0;
    kicks_.clear();
    kicksApplied_ = 0;
    // Friction ticks fall at multiples of kFrictionStep, so the first tick is one step in and none
    // happens at zero.
    nextTick_ = 1;
    snapshots_.clear();
    keepFrom_ = -std::numeric_limits<double>::infinity();
    stateOwed_ = false;
    // Training restarts its rules, reports 0:0 and stops here: it keeps no states and no log.
    if (setup_.kind == Kind::training) {
        computerMines_.reset();
        rules_.start();
        if (scoreHook_)
            scoreHook_(0, 0);
        resetToKickOff();
        return;
    }
    world_.simTime = 0.0;
    effects_.clear();
    budget_.reset(book_.size());
    resetToKickOff();
    // The kick-off state becomes the first snapshot, which is the oldest point any rewind can go
    // back to.
    remember(true);
}

// Scores are counted from goals_ on each call; a restored snapshot brings its own goals, so a
// rewind that undoes a goal also lowers the score.
int Match::score1() const {
    return static_cast<int>(
        std::count_if(goals_.begin(), goals_.end(), [](const Goal& g) { return g.side == 1; }));
}

int Match::score2() const {
    return static_cast<int>(
        std::count_if(goals_.begin(), goals_.end(), [](const Goal& g) { return g.side == 2; }));
}

// The side that scores with the ball's centre at y: past the far end side 1,
// before the near end side 2; on an end line is no goal yet.
int Match::goalSideAt(double y, double length) {
    // For example, with length 1000: y 1000.5 gives side 1, y -0.1 gives side 2, and y 1000 or 0
    // gives 0.
    return y > length ? 1 : y < 0.0 ? 2 : 0;
}

// Every piece gets full life and loses its selection, whatever the kick-off world held.
void Match::resetToKickOff() {
    const double now = world_.simTime;
    // The whole field, mines included: what the pass added to it goes too.
    world_ = kickOff_;
    for (Piece& d : world_.dibs) {
        d.life = 100.0f;
        d.selected = false;
    }
    if (setup_.kind == Kind::training) {
        // A training match steps by frames from the kick-off's clock.
        physics_->computeAllCollisions();
        return;
    }
    // The assignment above brought back the kick-off's clock; a network match keeps running from
    // now, and its pieces are anchored at this moment.
    world_.simTime = now;
    physics_->setAnchored(true);
}

// The goal goes into goals_ in both modes; only the path its event takes differs.
void Match::scoreGoal(double when, int side) {
    Goal goal;
    goal.time = when;
    goal.side = side;
    goals_.push_back(goal);
    MatchEvent g;
    g.kind = MatchEvent::goal;
    g.time = when;
    g.side = side;
    // A training goal is told straight away and clears the spells' state. The hook gets the new
    // score after the reset.
    if (setup_.kind == Kind::training) {
        events_.push_back(g);
        resetToKickOff();
        if (spells_)
            spells_->resetAll();
        if (scoreHook_)
            scoreHook_(score1(), score2());
        return;
    }
    // In a network match the event goes through push, so a goal replayed after a rewind, at or
    // before the reported mark, is not told twice.
    push(g);
    // The kick-off world has every mass as it was.
    effects_.clear();
    resetToKickOff();
    // The reset field is remembered unconditionally, so a rewind never has to replay across the
    // goal.
    remember(true);
}

// ---------------------------------------------------------------------------
// training

void Match::onPhysicsEvent(void* user, const PhysicsEvent& e) {
    // A static bridge for the physics callback: user is the match given to setEventListener. The
    // contact time is the pass start plus the time elapsed inside the pass.
    auto* m = static_cast<Match*>(user);
    MatchEvent ev;
    ev.kind = MatchEvent::contact;
    ev.time = m->passStart_ + e.elapsed;
    ev.type = e.type;
    ev.piece = e.piece;
    ev.partner = e.partner;
    m->events_.push_back(ev);
}

// Order per frame: table, pieces, spells (only while spellsOn_), mines, then computer players,
// which see the objects already updated.
void Match::updateObjects(float dt) {
    table_->update(dt);
    for (ODib& d : dibs_)
        d.update(dt);
    if (spells_ && spellsOn_)
        spells_->update(dt);
    mines_.update(dt);
    updateComputerPlayers(dt);
}

void Match::updateComputerPlayers(float dt) {
    if (!setup_.ai || !intellect_)
        return;
    intellect_->update(dt);
    // computerMines_ returns true when it changed the mines, and the mine object is then flagged
    // as changed.
    if (spells_ &&
        computerMines_.update(dt, world_, spells_->halves(), spells_->mines(), spells_->player().rival()))
        mines_.changed = true;
}

void Match::step(float dt) {
    updateObjects(dt);
    advance(dt);
}

// events_ is cleared at each pass, so takeEvents returns only this pass's contacts and goals.
void Match::advance(float dt) {
    events_.clear();
    passStart_ = time_;
    if (!over_) {
        // When the rules refuse a pass the match is over for good; the clock still runs on.
        if (!rules_.beginPass(dt)) {
            over_ = true;
        } else {
            // The goal test uses the ball's position at the start of the pass and stamps the goal
            // with that moment. A goal resets the field before the physics step, so this pass then
            // moves the kick-off field.
            if (world_.dibs.size() > static_cast<std::size_t>(ball)) {
                const int side =
                    goalSideAt(world_.dibs[ball].mpos.y, static_cast<double>(world_.table.height));
                if (side)
                    scoreGoal(passStart_, side);
            }
            rules_.finishPass(dt);
            physics_->advance(dt);
        }
    }
    time_ += static_cast<double>(dt);
}

// A manual kick works only in training, on a piece index in range that is not dead, while the
// match is not over. Only that piece's collisions are predicted again.
bool Match::kick(int piece, const MyVector3<double>& velocity) {
    if (piece < 0 || static_cast<std::size_t>(piece) >= world_.dibs.size())
        return false;
    Piece& d = world_.dibs[static_cast<std::size_t>(piece)];
    if (d.group == group_dead || over_ || setup_.kind != Kind::training)
        return false;
    d.setVelocity(velocity);
    physics_->markChanged(piece);
    physics_->updateCollisions();
    return true;
}

// ---------------------------------------------------------------------------
// network

// The ball's centre reaching an end of the field, moving outwards, from its
// anchor: the moment follows from the ball's last change alone.
bool Match::goalCrossing(double& when, int& side) const {
    // Worked case: length 1000, anchor y 400, vel.y 200, so dt = 3, side 1, and the goal falls at
    // anchorTime + 3. A ball anchored past the line gives a negative dt, which is clamped to 0,
    // and the time is then raised to simTime so the goal falls now.
    if (world_.dibs.size() <= static_cast<std::size_t>(ball))
        return false;
    const Piece& b = world_.dibs[ball];
    const double length = static_cast<double>(world_.table.height);
    double dt;
    if (b.vel.y > 0.0) {
        dt = (length - b.anchorPos.y) / b.vel.y;
        side = 1;
    } else if (b.vel.y < 0.0) {
        dt = -b.anchorPos.y / b.vel.y;
        side = 2;
    } else {
        return false;
    }
    // A quotient that is not finite gives no crossing instead of an infinite or NaN goal time.
    if (!std::isfinite(dt))
        return false;
    when = b.anchorTime + (dt > 0.0 ? dt : 0.0);
    if (when < world_.simTime)
        when = world_.simTime;
    return true;
}

// An event is told when it lies after reportedUpTo_. An entry event (kick, cast, mine or
// placement) whose id is reportKick_ is always kept, so logEntry can find it. Example: with the
// mark at 5, a replayed contact at 4 is dropped and one at 5.2 is told.
void Match::push(const MatchEvent& e) {
    if (e.time > reportedUpTo_ || ((e.kind == MatchEvent::kick || e.kind == MatchEvent::cast ||
                                    e.kind == MatchEvent::mine || e.kind == MatchEvent::placed) &&
                                   e.id == reportKick_))
        events_.push_back(e);
}

// Position and velocity are stored only for piece indices in range. A -1 or bad index is skipped,
// so count is 0, 1 or 2 and the ids match the states.
MatchEvent Match::stateEvent(double t, int a, int b) const {
    MatchEvent ev;
    ev.time = t;
    ev.piece = a;
    ev.partner = b;
    const int ids[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
        const int i = ids[k];
        if (i < 0 || static_cast<std::size_t>(i) >= world_.dibs.size())
            continue;
        ev.ids[ev.count] = i;
        ev.pos[ev.count] = world_.dibs[static_cast<std::size_t>(i)].mpos;
        ev.vel[ev.count] = world_.dibs[static_cast<std::size_t>(i)].vel;
        ++ev.count;
    }
    return ev;
}

// A state after every kick and goal, and after contacts at most every 1/16 s;
// before keepFrom_ only the last one, copied once the match moves on.
void Match::remember(bool always) {
    // Before keepFrom_ nothing is stored yet: the state is marked as owed, and advanceTo stores it
    // just before the match moves past, so only the last state before keepFrom_ survives.
    if (world_.simTime < keepFrom_) {
        stateOwed_ = true;
        return;
    }
    // Contact states closer than 1/16 s to the last one are skipped. For example, after a state at
    // 2.00 a contact at 2.05 is not stored, while one at 2.07 is.
    if (!always && !snapshots_.empty() && world_.simTime - snapshots_.back().simTime < 1.0 / 16.0)
        return;
    stateOwed_ = true;
    rememberOwed();
}

void Match::rememberOwed() {
    if (!stateOwed_)
        return;
    stateOwed_ = false;
    // Spare snapshots are used again so that their vectors keep their storage.
    if (spare_.empty()) {
        snapshots_.emplace_back();
    } else {
        snapshots_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
    snapshotInto(snapshots_.back());
    if (snapshots_.size() <= maxSnapshots)
        return;
    // Thin out the older half, keeping the first: late kicks go back a little,
    // rarely far.
    std::deque<Snapshot> kept;
    // Example: maxSnapshots is exceeded with 9 states, so half is 4. Indices 0 and 2 stay, 1 and 3
    // are recycled, and 4 to 8 all stay, leaving 7.
    const std::size_t half = snapshots_.size() / 2;
    for (std::size_t i = 0; i < snapshots_.size(); ++i)
        if (i == 0 || i >= half || i % 2 == 0)
            kept.push_back(std::move(snapshots_[i]));
        else
            recycle(std::move(snapshots_[i]));
    snapshots_.swap(kept);
}

// At most 16 spares are held; any more are destroyed.
void Match::recycle(Snapshot&& s) {
    // A few are enough: states are let go a few at a time.
    if (spare_.size() < 16)
        spare_.push_back(std::move(s));
}

// The mark only ever moves forward.
void Match::keepStatesFrom(double t) {
    if (t > keepFrom_)
        keepFrom_ = t;
}

std::size_t Match::firstLiveKick() const {
    // Log entries before the oldest state's count can no longer be replayed. The min covers a
    // state that counts more entries than the log still holds.
    return snapshots_.empty() ? 0 : std::min(snapshots_.front().kicksApplied, kicks_.size());
}

double Match::floor() const {
    // The earliest time an entry may be logged; logEntry refuses anything earlier.
    return snapshots_.empty() ? 0.0 : snapshots_.front().simTime;
}

void Match::commitUpTo(double t) {
    // Keep the last state at or before t: a kick at t itself may still come.
    std::size_t keep = 0;
    // keep becomes the index of the last state strictly before t. Example: states at 1, 2, 3 and 4
    // with t = 3.5 give keep 2, so the states at 1 and 2 go and 3 becomes the oldest.
    for (std::size_t i = 0; i < snapshots_.size() && snapshots_[i].simTime < t; ++i)
        keep = i;
    // With keep at 0 no state is dropped, and the log is left alone too.
    if (keep == 0)
        return;
    for (std::size_t i = 0; i < keep; ++i)
        recycle(std::move(snapshots_[i]));
    snapshots_.erase(snapshots_.begin(), snapshots_.begin() + static_cast<std::ptrdiff_t>(keep));
    // The entries before the oldest state kept go once they are half the log:
    // one move of the rest then, rather than one at every commit.
    const std::size_t drop = firstLiveKick();
    // Example: in a log of 10, a drop of 4 keeps everything; a drop of 5 erases five entries.
    if (drop == 0 || drop * 2 < kicks_.size())
        return;
    kicks_.erase(kicks_.begin(), kicks_.begin() + static_cast<std::ptrdiff_t>(drop));
    // Every entry count moves down by the same amount, so the counts keep indexing the same
    // entries.
    kicksApplied_ -= drop;
    for (Snapshot& s : snapshots_)
        s.kicksApplied -= drop;
}

// The same candidates advanceTo weighs; infinity when nothing is pending.
double Match::nextEventTime() const {
    double next = std::numeric_limits<double>::infinity();
    if (physics_->type != event_none)
        next = physics_->nextEventAt();
    double goalAt;
    int side;
    if (goalCrossing(goalAt, side) && goalAt < next)
        next = goalAt;
    if (setup_.friction) {
        // Tick n falls at n · kFrictionStep.
        const double tick = static_cast<double>(nextTick_) * kFrictionStep;
        if (tick < next)
            next = tick;
    }
    const double effectEnd = nextEffectEnd();
    if (effectEnd < next)
        next = effectEnd;
    const double mineEnd = nextMineEnd();
    if (mineEnd < next)
        next = mineEnd;
    if (kicksApplied_ < kicks_.size() && kicks_[kicksApplied_].t < next)
        next = kicks_[kicksApplied_].t;
    return next;
}

double Match::nextEffectEnd() const {
    double next = std::numeric_limits<double>::infinity();
    for (const SpellEffect& e : effects_)
        if (e.end < next)
            next = e.end;
    return next;
}

// The ball slows by g Mu per second, in fixed steps of match time.
void Match::applyFriction() {
    // The tick is used up before any early return, so a match without a ball does not meet the
    // same tick again and again.
    ++nextTick_;
    if (world_.dibs.size() <= static_cast<std::size_t>(ball))
        return;
    Piece& b = world_.dibs[ball];
    const double speed = b.vel.length();
    if (speed == 0.0)
        return;
    // Each tick takes g·mu·step off the speed, keeping the direction. If that amount were 0.5 and
    // the speed 3, the velocity would be scaled by 1 - 0.5/3, giving speed 2.5. A speed at or
    // below the amount stops outright instead of turning round.
    const double slow = static_cast<double>(9.8f) * kNetworkMu * kFrictionStep;
    b.setVelocity(speed <= slow ? MyVector3<double>(0.0, 0.0, 0.0) : b.vel - b.vel * (slow / speed));
    physics_->markChanged(ball);
    physics_->updateCollisions();
}

void Match::applyLoggedKick() {
    // The entry is counted as applied before the dispatch, so casts, mines and placements advance
    // the count too.
    const LoggedKick& k = kicks_[kicksApplied_++];
    if (k.cast) {
        applyCast(k);
        return;
    }
    if (k.mine) {
        applyMine(k);
        return;
    }
    if (k.place) {
        applyPlacement(k);
        return;
    }
    Piece& d = world_.dibs[static_cast<std::size_t>(k.piece)];
    // A piece a mine killed lies still until the kick-off.
    if (d.group != 4) {
        d.setVelocity(MyVector3<double>(k.vel.x, k.vel.y, 0.0));
        // Spell effects still running on the piece rescale the new velocity, as they did when they
        // were cast.
        scaleByEffects(k.piece);
        physics_->markChanged(k.piece);
        physics_->updateCollisions();
    }
    MatchEvent ev = stateEvent(k.t, k.piece, -1);
    ev.kind = MatchEvent::kick;
    ev.id = k.id;
    push(ev);
    remember(true);
}

// The piece keeps its height. Spin is set only when the entry carried one, and a piece in group 4
// stays where it lies, though its event is still told.
void Match::applyPlacement(const LoggedKick& c) {
    Piece& d = world_.dibs[static_cast<std::size_t>(c.piece)];
    if (d.group != 4) {
        d.setPosition(MyVector3<double>(c.pos.x, c.pos.y, d.mpos.z));
        d.setVelocity(MyVector3<double>(c.vel.x, c.vel.y, 0.0));
        if (c.spinSet)
            d.setAngularVelocity(MyVector3<double>(0.0, 0.0, c.spin));
        physics_->markChanged(c.piece);
        physics_->updateCollisions();
    }
    MatchEvent ev = stateEvent(c.t, c.piece, -1);
    ev.kind = MatchEvent::placed;
    ev.id = c.id;
    push(ev);
    remember(true);
}

// A charge is made even when the cast then fails the caster or target tests; the event is told in
// every case, with took saying whether the cast acted.
void Match::applyCast(const LoggedKick& c) {
    // The budget first: a cast it does not allow changes nothing.
    const bool charged = budget_.check(book_, c.side, c.spell, c.level, c.t) == CastRefusal::none;
    bool took = false;
    if (charged) {
        budget_.charge(book_, c.side, c.spell, c.level, c.t);
        const ClSpell& spell = *book_[static_cast<std::size_t>(c.spell)];
        const StInfoFast& level = spell.levels[static_cast<std::size_t>(c.level)];
        // The target index was range-checked when the entry was logged; the caster index is
        // checked here because it comes from the entry unchecked.
        if (c.caster >= 0 && static_cast<std::size_t>(c.caster) < world_.dibs.size()) {
            const Piece& from = world_.dibs[static_cast<std::size_t>(c.caster)];
            Piece& to = world_.dibs[static_cast<std::size_t>(c.piece)];
            const int32_t kinds = spellKindBitsFor(to, c.side);
            // The caster must belong to the casting side, have a role in the spell's type mask and
            // stand closer than the level's radius. Every kind bit of the target must lie in the
            // team mask: kinds 0b10 with mask 0b11 passes, kinds 0b110 with mask 0b011 fails.
            took = from.group == c.side && (from.role & spell.typeMask) != 0 &&
                   (kinds & spell.teamMask) == kinds &&
                   (from.mpos - to.mpos).length() < static_cast<double>(level.radial);
            if (took) {
                SpellEffect effect;
                effect.piece = c.piece;
                effect.spell = c.spell;
                effect.level = c.level;
                // endEffect undoes this when the match reaches end, multiplying the mass by
                // mass_return.
                effect.end = c.t + static_cast<double>(level.time_action);
                effects_.push_back(effect);
                to.setMass(to.m * static_cast<double>(level.mass));
                to.setVelocity(spell.scaledVelocity(to, level));
                physics_->markChanged(c.piece);
                physics_->updateCollisions();
            }
        }
    }
    MatchEvent ev = stateEvent(c.t, c.piece, -1);
    ev.kind = MatchEvent::cast;
    ev.id = c.id;
    ev.side = c.side;
    ev.spell = c.spell;
    ev.level = c.level;
    ev.partner = c.caster;
    ev.took = took;
    push(ev);
    // Without a charge nothing changed, so no state is stored.
    if (charged)
        remember(true);
}

void Match::applyMine(const LoggedKick& c) {
    const bool charged = budget_.check(book_, c.side, c.spell, c.level, c.t) == CastRefusal::none;
    bool took = false;
    if (charged) {
        budget_.charge(book_, c.side, c.spell, c.level, c.t);
        const ClSpell& spell = *book_[static_cast<std::size_t>(c.spell)];
        const StInfoFast& level = spell.levels[static_cast<std::size_t>(c.level)];
        // The spot is checked against the halves measured at construction.
        took = checkMine(world_, halves_, c.side, level, c.x, c.y) == MineRefusal::none;
        if (took) {
            ClMine m = makeMine(c.side, level, spell.teamMask, c.x, c.y);
            m.expires = c.t + static_cast<double>(level.time_action);
            world_.mines.add(m);
            // A new mine can change any piece's next contact, so every prediction is made afresh.
            physics_->computeAllCollisions();
        }
    }
    MatchEvent ev;
    ev.kind = MatchEvent::mine;
    ev.time = c.t;
    ev.id = c.id;
    ev.side = c.side;
    ev.spell = c.spell;
    ev.level = c.level;
    ev.took = took;
    ev.x = c.x;
    ev.y = c.y;
    push(ev);
    if (charged)
        remember(true);
}

double Match::nextMineEnd() const {
    double next = std::numeric_limits<double>::infinity();
    // Training counts lifetimes down frame by frame instead.
    if (setup_.kind != Kind::network)
        return next;
    for (const ClMine& m : world_.mines.list())
        if (m.expires < next)
            next = m.expires;
    return next;
}

void Match::endMines(double t) {
    // The index moves on only when the mine at i stays; every mine due by t goes in one call.
    for (std::size_t i = 0; i < world_.mines.size();)
        if (world_.mines[i].expires <= t)
            world_.mines.remove(i);
        else
            ++i;
    // Every mine index in the predictions is stale now.
    physics_->computeAllCollisions();
    remember(true);
}

void Match::scaleByEffects(int piece) {
    // Every effect on the piece is applied in list order, so two effects compound.
    for (const SpellEffect& e : effects_) {
        if (e.piece != piece)
            continue;
        const ClSpell& spell = *book_[static_cast<std::size_t>(e.spell)];
        Piece& d = world_.dibs[static_cast<std::size_t>(piece)];
        d.setVelocity(spell.scaledVelocity(d, spell.levels[static_cast<std::size_t>(e.level)]));
    }
}

void Match::endEffect(std::size_t i) {
    // A copy is taken first because the erase removes the element it was read from.
    const SpellEffect e = effects_[i];
    effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(i));
    const ClSpell& spell = *book_[static_cast<std::size_t>(e.spell)];
    const StInfoFast& level = spell.levels[static_cast<std::size_t>(e.level)];
    Piece& d = world_.dibs[static_cast<std::size_t>(e.piece)];
    spell.restoreVelocity(d, level);
    d.setMass(d.m * static_cast<double>(level.mass_return));
    physics_->markChanged(e.piece);
    physics_->updateCollisions();
    // The event is stamped with the effect's end time, which is the moment advanceTo reached.
    MatchEvent ev = stateEvent(e.end, e.piece, -1);
    ev.kind = MatchEvent::effectEnd;
    ev.spell = e.spell;
    ev.level = e.level;
    push(ev);
    remember(true);
}

void Match::advanceTo(double t, bool moveOn) {
    // The negated test also turns away a NaN t.
    if (!(t >= world_.simTime))
        return;
    Physics& p = *physics_;
    const double inf = std::numeric_limits<double>::infinity();
    // A contact that keeps coming back at one moment must not hang the match.
    int sameMoment = 0;
    double last = world_.simTime;
    for (;;) {
        const double contactAt = p.type != event_none ? p.nextEventAt() : inf;
        double goalAt = inf;
        int side = 0;
        if (!goalCrossing(goalAt, side))
            goalAt = inf;
        const double tickAt = setup_.friction ? static_cast<double>(nextTick_) * kFrictionStep : inf;
        const double kickAt = kicksApplied_ < kicks_.size() ? kicks_[kicksApplied_].t : inf;
        const double effectAt = nextEffectEnd();
        const double mineEndAt = nextMineEnd();
        // On ties the branches below pick, in order, a goal, a contact, a friction tick, an effect
        // end, a mine end, and last a logged entry, so an entry stamped at a contact's moment is
        // applied after that contact.
        const double next = std::min(std::min(std::min(contactAt, goalAt), std::min(tickAt, kickAt)),
                                     std::min(effectAt, mineEndAt));
        if (!(next <= t))
            break;
        // Counts events that fall at exactly the previous event's moment. Too many in a row makes
        // the physics predict every contact afresh and stops the loop, leaving the match short of
        // t.
        sameMoment = next == last ? sameMoment + 1 : 0;
        last = next;
        if (sameMoment > Physics::kMaxEventsPerAdvance) {
            physicsLog.writeWarning("%s, line %i\nmore than %d events at match time %.17g; contacts are "
                                    "predicted afresh",
                                    __FILE__, __LINE__, Physics::kMaxEventsPerAdvance, next);
            p.computeAllCollisions();
            break;
        }
        // The last state before keepFrom_ is kept as the match leaves it.
        if (next >= keepFrom_)
            rememberOwed();
        p.moveTo(next);
        if (goalAt == next) {
            scoreGoal(goalAt, side);
        } else if (contactAt == next) {
            // These are read before resolveEarliest, which moves on to the next prediction. Only a
            // piece-to-piece contact reports the partner's state; for other types the partner is
            // kept in ev.partner alone.
            const int type = p.type;
            const int a = p.earliest;
            const int b = type == event_piece ? p.partner : -1;
            const int partner = p.partner;
            p.resolveEarliest();
            MatchEvent ev = stateEvent(next, a, b);
            ev.type = type;
            ev.partner = partner;
            push(ev);
            remember(false);
        } else if (tickAt == next) {
            applyFriction();
        } else if (effectAt == next) {
            for (std::size_t i = 0; i < effects_.size(); ++i)
                if (effects_[i].end == next) {
                    // One effect ends per turn; another that ends at the same moment is picked up
                    // by the next turn of the loop.
                    endEffect(i);
                    break;
                }
        } else if (mineEndAt == next) {
            endMines(next);
        } else {
            applyLoggedKick();
        }
    }
    // When moveOn is false the pieces stay at the last event instead of being carried on to t.
    if (moveOn) {
        if (t >= keepFrom_)
            rememberOwed();
        p.moveTo(t);
    }
    // Still before keepFrom_: where it stopped is the last state before it.
    rememberOwed();
}

bool Match::rewindTo(double t, std::size_t p) {
    // States later than t, or ones that had already applied an entry at index p or beyond, are
    // dropped, so the state restored precedes the new or withdrawn entry.
    while (!snapshots_.empty() && (snapshots_.back().simTime > t || snapshots_.back().kicksApplied > p)) {
        recycle(std::move(snapshots_.back()));
        snapshots_.pop_back();
    }
    // With no state left the caller undoes its change to the log.
    if (snapshots_.empty())
        return false;
    restore(snapshots_.back());
    // The restored state is already stored, so nothing is owed.
    stateOwed_ = false;
    return true;
}

MatchEvent Match::kickAt(double k, int piece, const MyVector3<double>& velocity) {
    // A refusal is a default MatchEvent.
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y))
        return MatchEvent();
    LoggedKick entry;
    entry.t = k;
    entry.piece = piece;
    entry.vel = MyVector3<double>(velocity.x, velocity.y, 0.0);
    return logEntry(entry);
}

MatchEvent Match::castAt(double t, int side, int spell, int level, int caster, int target) {
    // Mines are laid at a point (mineAt), never cast on a piece.
    if ((side != 1 && side != 2) || (spell >= 0 && static_cast<std::size_t>(spell) < book_.size() &&
                                     book_[static_cast<std::size_t>(spell)]->placesMines()))
        return MatchEvent();
    LoggedKick entry;
    entry.t = t;
    entry.piece = target;
    entry.cast = true;
    entry.side = side;
    entry.spell = spell;
    entry.level = level;
    entry.caster = caster;
    return logEntry(entry);
}

MatchEvent Match::mineAt(double t, int side, int level, double x, double y) {
    // This needs a mine spell in the book and a finite spot; the spell index comes from
    // minesSpell_, not from the caller.
    if ((side != 1 && side != 2) || minesSpell_ < 0 || !std::isfinite(x) || !std::isfinite(y))
        return MatchEvent();
    LoggedKick entry;
    entry.t = t;
    entry.mine = true;
    entry.side = side;
    entry.spell = minesSpell_;
    entry.level = level;
    entry.x = x;
    entry.y = y;
    return logEntry(entry);
}

MatchEvent Match::placeAt(double t, int piece, const MyVector3<double>& position,
                          const MyVector3<double>& velocity, std::optional<double> spin) {
    // Any value that is not finite refuses the placement; the stored position and velocity are
    // flattened to z = 0.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(velocity.x) ||
        !std::isfinite(velocity.y) || (spin && !std::isfinite(*spin)))
        return MatchEvent();
    LoggedKick entry;
    entry.t = t;
    entry.piece = piece;
    entry.place = true;
    entry.pos = MyVector3<double>(position.x, position.y, 0.0);
    entry.vel = MyVector3<double>(velocity.x, velocity.y, 0.0);
    entry.spinSet = spin.has_value();
    entry.spin = spin.value_or(0.0);
    return logEntry(entry);
}

std::size_t Match::withdrawPlacementsAfter(double t) {
    // The ids are gathered first because each withdrawal erases from the log and may rewind it,
    // which would upset an index walk. The return value counts only the withdrawals that worked.
    std::vector<uint64_t> ids;
    for (std::size_t i = firstLiveKick(); i < kicks_.size(); ++i)
        if (kicks_[i].place && kicks_[i].t > t)
            ids.push_back(kicks_[i].id);
    std::size_t taken = 0;
    for (uint64_t id : ids)
        taken += withdrawKick(id) ? 1 : 0;
    return taken;
}

MatchEvent Match::logEntry(LoggedKick entry) {
    MatchEvent refused;
    const double k = entry.t;
    const bool pieceOk =
        entry.mine || (entry.piece >= 0 && static_cast<std::size_t>(entry.piece) < world_.dibs.size());
    // Entries are taken only in a network match, for a piece index in range (mines need none), at
    // a finite time no earlier than the oldest state.
    if (setup_.kind != Kind::network || !pieceOk || !std::isfinite(k) || k < floor())
        return refused;
    entry.id = nextKickId_++;
    // After every entry of the same moment: they came first. Most come after
    // every entry logged (a server's stamps only go up): no search then.
    const auto at = kicks_.empty() || !(k < kicks_.back().t)
                        ? kicks_.end()
                        : std::upper_bound(kicks_.begin(), kicks_.end(), k,
                                           [](double t, const LoggedKick& e) { return t < e.t; });
    const std::size_t p = static_cast<std::size_t>(at - kicks_.begin());
    const double now = world_.simTime;
    // An entry in the past, or one that falls before entries already applied, is inserted, the
    // match rewinds to it and replays up to now.
    if (k < now || p < kicksApplied_) {
        // Events up to k come out the same and were told; from k on they change.
        reportedUpTo_ = std::max(reportedUpTo_, now);
        kicks_.insert(at, entry);
        if (!rewindTo(k, p)) {
            // When the rewind fails the entry comes out of the log again, and the mark stays at
            // now.
            kicks_.erase(kicks_.begin() + static_cast<std::ptrdiff_t>(p));
            return refused;
        }
        // Lowering the mark to k has the replay tell again every event after k, as it comes out
        // now; reportKick_ lets the entry's own event through.
        reportedUpTo_ = k;
        reportKick_ = entry.id;
        advanceTo(now);
    } else {
        // An entry still ahead is applied when the match gets there.
        kicks_.insert(at, entry);
        reportKick_ = entry.id;
        // An entry stamped exactly now is applied at once, without moving the clock, so its event
        // can be found below.
        if (k == now)
            advanceTo(k, false);
    }
    // The entry's own event, as told.
    const MatchEvent::Kind kind = entry.cast    ? MatchEvent::cast
                                  : entry.mine  ? MatchEvent::mine
                                  : entry.place ? MatchEvent::placed
                                                : MatchEvent::kick;
    MatchEvent ev;
    // The entry's event as the replay produced it; it carries took, the state and the time.
    for (const MatchEvent& e : events_)
        if (e.kind == kind && e.id == entry.id)
            ev = e;
    // When the entry has not been applied yet (it lies ahead), its event is built from the entry
    // itself.
    if (ev.kind != kind) {
        ev.kind = kind;
        ev.time = k;
        ev.id = entry.id;
        if (entry.cast || entry.mine) {
            ev.side = entry.side;
            ev.spell = entry.spell;
            ev.level = entry.level;
            ev.piece = entry.piece;
            ev.partner = entry.caster;
            ev.x = entry.x;
            ev.y = entry.y;
        }
    }
    return ev;
}

bool Match::withdrawKick(uint64_t id) {
    // Only live entries can be withdrawn; older ones can no longer be replayed.
    const auto it = std::find_if(kicks_.begin() + static_cast<std::ptrdiff_t>(firstLiveKick()), kicks_.end(),
                                 [id](const LoggedKick& e) { return e.id == id; });
    if (it == kicks_.end())
        return false;
    const std::size_t p = static_cast<std::size_t>(it - kicks_.begin());
    const double t = it->t;
    const double now = world_.simTime;
    // An entry not yet applied just leaves the log, with no replay.
    if (p >= kicksApplied_) {
        kicks_.erase(it);
        return true;
    }
    reportedUpTo_ = std::max(reportedUpTo_, now);
    kicks_.erase(it);
    // After the erase, index p holds the entry that came after the withdrawn one, so the rewind
    // goes back to a state from before it.
    if (!rewindTo(t, p))
        return false;
    reportedUpTo_ = t;
    // No entry event gets the exemption in push during this replay.
    reportKick_ = 0;
    advanceTo(now);
    return true;
}

std::vector<MatchEvent> Match::takeEvents() {
    std::vector<MatchEvent> out;
    // The swap hands the events over and leaves events_ empty.
    out.swap(events_);
    return out;
}

Match::Snapshot Match::snapshot() const {
    Snapshot s;
    snapshotInto(s);
    return s;
}

void Match::snapshotInto(Snapshot& s) const {
    s.dibs = world_.dibs;
    s.simTime = world_.simTime;
    const Physics::Colls& c = physics_->colls();
    const std::size_t n = static_cast<std::size_t>(physics_->dibCount());
    // Collision tables are copied only while the physics reports ok; otherwise they are left
    // empty, and restore then predicts afresh.
    if (physics_->ok()) {
        s.t.assign(c.t, c.t + n);
        s.J.assign(c.J, c.J + n);
        s.type.assign(c.type, c.type + n);
    } else {
        s.t.clear();
        s.J.clear();
        s.type.clear();
    }
    s.goals = goals_;
    s.nextTick = nextTick_;
    s.kicksApplied = kicksApplied_;
    s.effects = effects_;
    s.budget = budget_;
    // The mine list is copied whole, in its order.
    s.mines = world_.mines.list();
}

void Match::restore(const Snapshot& s) {
    // A state with a different piece count restores nothing.
    if (s.dibs.size() != world_.dibs.size())
        return;
    // Element by element: the match objects point into the piece vector.
    for (std::size_t i = 0; i < s.dibs.size(); ++i)
        world_.dibs[i] = s.dibs[i];
    world_.simTime = s.simTime;
    goals_ = s.goals;
    nextTick_ = s.nextTick;
    // The log may have shrunk since this state was taken, through withdrawals or commits, so the
    // count is clamped to its size.
    kicksApplied_ = std::min(s.kicksApplied, kicks_.size());
    effects_ = s.effects;
    budget_ = s.budget;
    // Before the tables: their mine events index this list.
    world_.mines.clear();
    for (const ClMine& m : s.mines)
        world_.mines.add(m);
    // The saved tables are used only on anchored physics with one entry per piece; otherwise every
    // collision is computed again.
    if (physics_->anchored() && s.t.size() == s.dibs.size()) {
        physics_->restoreTables(s.t.data(), s.J.data(), s.type.data(), static_cast<int>(s.dibs.size()));
    } else {
        physics_->computeAllCollisions();
    }
}
