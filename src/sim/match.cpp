#include "sim/match.h"

#include <algorithm>
#include <cmath>
#include <limits>

Match::Match(const __world& kickOff, const Setup& setup)
    : setup_(setup), mines_(world_.mines), rules_(kickOff_, world_)
{
    kickOff_ = kickOff;
    // Assigned, not copy-constructed: a copy would share the kick-off world's mines.
    world_ = kickOff_;
    physics_ = std::make_unique<Physics>(world_, setup_.restitution);
    table_ = std::make_unique<OTable>(world_.table);
    dibs_.reserve(world_.dibs.size());
    for (__dib& d : world_.dibs)
        dibs_.emplace_back(d);
    if (setup_.kind != Kind::host) {
        // Spells and computer players read their files and touch the player's
        // state: main thread only, never on the host's thread.
        spells_ = std::make_unique<ClAllSpell>(world_, setup_.magic);
        intellect_ = std::make_unique<ClIntellect>(world_, setup_.intellect);
    }

    TrainingRules::Objects objects;
    objects.physics = physics_.get();
    objects.mines = &mines_;
    objects.spells = spells_.get();
    objects.intellect = setup_.ai ? intellect_.get() : nullptr;
    objects.force = &force_;
    objects.wallsChanged = &table_->wallsChanged;
    rules_.setObjects(objects);
    rules_.setFriction(setup_.friction, setup_.mu);
    physics_->setEventListener(&Match::onPhysicsEvent, this);
}

void Match::start()
{
    time_ = 0.0;
    passStart_ = 0.0;
    over_ = false;
    events_.clear();
    hostScore1_ = 0;
    hostScore2_ = 0;
    floor_ = 0.0;
    reportedUpTo_ = -1.0;
    snapshots_.clear();
    if (setup_.kind == Kind::training) {
        rules_.start();
        return;
    }
    resetToKickOff();
    world_.simTime = 0.0;
    remember();
}

int Match::score1() const { return setup_.kind == Kind::training ? rules_.score1 : hostScore1_; }
int Match::score2() const { return setup_.kind == Kind::training ? rules_.score2 : hostScore2_; }

// ---------------------------------------------------------------------------
// training

void Match::onPhysicsEvent(void* user, const PhysicsEvent& e)
{
    auto* m = static_cast<Match*>(user);
    MatchEvent ev;
    ev.kind = MatchEvent::contact;
    ev.time = m->passStart_ + e.elapsed;
    ev.type = e.type;
    ev.piece = e.piece;
    ev.partner = e.partner;
    m->events_.push_back(ev);
}

void Match::updateObjects(float dt)
{
    table_->update(dt);
    for (ODib& d : dibs_)
        d.update(dt);
    if (spells_)
        spells_->update(dt);
    mines_.update(dt);
    if (setup_.ai && intellect_)
        intellect_->update(dt);
}

void Match::step(float dt)
{
    updateObjects(dt);
    advance(dt);
}

void Match::advance(float dt)
{
    events_.clear();
    passStart_ = time_;
    if (!over_) {
        const TrainingRules::PassResult r = rules_.update(dt);
        if (r.over) {
            over_ = true;
        } else {
            if (r.goal) {
                MatchEvent g;
                g.kind = MatchEvent::goal;
                g.time = passStart_;
                g.side = r.goal;
                events_.push_back(g);
            }
            physics_->advance(dt);
        }
    }
    time_ += static_cast<double>(dt);
}

bool Match::kick(int piece, const MyVector3<double>& velocity)
{
    if (piece < 0 || static_cast<std::size_t>(piece) >= world_.dibs.size())
        return false;
    __dib& d = world_.dibs[static_cast<std::size_t>(piece)];
    if (d.group == group_dead || over_ || setup_.kind != Kind::training)
        return false;
    d.setVelocity(velocity);
    physics_->markChanged(piece);
    physics_->updateCollisions();
    return true;
}

// ---------------------------------------------------------------------------
// host

void Match::resetToKickOff()
{
    const double now = world_.simTime;
    world_ = kickOff_;
    for (__dib& d : world_.dibs) {
        d.life = 100.0f;
        d.selected = false;
    }
    world_.simTime = now;
    physics_->computeAllCollisions();
}

// The ball's centre reaching an end of the field, moving outwards: the goal
// test of the training rules, at the exact moment instead of once a pass.
bool Match::goalCrossing(double& when, int& side) const
{
    if (world_.dibs.size() <= static_cast<std::size_t>(ball))
        return false;
    const __dib& b = world_.dibs[ball];
    const double length = static_cast<double>(world_.table.height);
    double dt;
    if (b.vel.y > 0.0) {
        dt = (length - b.mpos.y) / b.vel.y;
        side = 1;
    } else if (b.vel.y < 0.0) {
        dt = -b.mpos.y / b.vel.y;
        side = 2;
    } else {
        return false;
    }
    if (!std::isfinite(dt))
        return false;
    when = world_.simTime + (dt > 0.0 ? dt : 0.0);
    return true;
}

void Match::scoreGoal(double when, int side)
{
    if (side == 1)
        ++hostScore1_;
    else
        ++hostScore2_;
    MatchEvent g;
    g.kind = MatchEvent::goal;
    g.time = when;
    g.side = side;
    if (when > reportedUpTo_)
        events_.push_back(g);
    resetToKickOff();
    // A goal is told at once and cannot be taken back: nothing goes back past it.
    floor_ = when;
    snapshots_.clear();
    remember();
}

MatchEvent Match::stateEvent(double t, int a, int b) const
{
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

void Match::remember()
{
    snapshots_.push_back(snapshot());
    while (snapshots_.size() > maxSnapshots)
        snapshots_.pop_front();
}

double Match::nextEventTime() const
{
    double next = std::numeric_limits<double>::infinity();
    if (physics_->type != event_none)
        next = world_.simTime + physics_->tmin;
    double goalAt;
    int side;
    if (goalCrossing(goalAt, side) && goalAt < next)
        next = goalAt;
    return next;
}

void Match::advanceTo(double t, bool moveOn)
{
    if (!(t >= world_.simTime))
        return;
    Physics& p = *physics_;
    for (int guard = 0; guard < Physics::kMaxEventsPerAdvance; ++guard) {
        const bool contact = p.type != event_none;
        const double contactAt = contact ? world_.simTime + p.tmin : std::numeric_limits<double>::infinity();
        double goalAt = std::numeric_limits<double>::infinity();
        int side = 0;
        const bool goal = goalCrossing(goalAt, side);
        if (goal && goalAt <= contactAt && goalAt <= t) {
            p.drift(goalAt - world_.simTime);
            world_.simTime = goalAt;
            scoreGoal(goalAt, side);
            continue;
        }
        if (!contact || contactAt > t)
            break;
        p.drift(contactAt - world_.simTime);
        world_.simTime = contactAt;
        const int type = p.type;
        const int a = p.earliest;
        const int b = type == event_piece ? p.partner : -1;
        const int partner = p.partner;
        p.resolveEarliest();
        MatchEvent ev = stateEvent(contactAt, a, b);
        ev.type = type;
        ev.partner = partner;
        if (contactAt > reportedUpTo_)
            events_.push_back(ev);
        remember();
    }
    if (!moveOn)
        return;
    p.drift(t - world_.simTime);
    world_.simTime = t;
}

MatchEvent Match::kickAt(double k, int piece, const MyVector3<double>& velocity)
{
    MatchEvent none;
    if (piece < 0 || static_cast<std::size_t>(piece) >= world_.dibs.size() || !std::isfinite(k))
        return none;
    if (k < floor_)
        k = floor_;
    const double now = world_.simTime;
    if (k < now) {
        // Back to the last state at or before k; what happened after it was
        // told already and is played again without being told twice.
        reportedUpTo_ = std::max(reportedUpTo_, now);
        while (snapshots_.size() > 1 && snapshots_.back().simTime > k)
            snapshots_.pop_back();
        if (!snapshots_.empty())
            restore(snapshots_.back());
        advanceTo(k);
        // Events from here on replace those told after k.
        reportedUpTo_ = k;
    }
    advanceTo(k);
    __dib& d = world_.dibs[static_cast<std::size_t>(piece)];
    d.setVelocity(MyVector3<double>(velocity.x, velocity.y, 0.0));
    physics_->markChanged(piece);
    physics_->updateCollisions();
    MatchEvent ev = stateEvent(k, piece, -1);
    remember();
    if (now > k)
        advanceTo(now);
    return ev;
}

void Match::setPiece(int piece, const MyVector3<double>& pos, const MyVector3<double>& vel, double spin)
{
    if (piece < 0 || static_cast<std::size_t>(piece) >= world_.dibs.size())
        return;
    __dib& d = world_.dibs[static_cast<std::size_t>(piece)];
    d.setPosition(MyVector3<double>(pos.x, pos.y, 0.0));
    d.setVelocity(MyVector3<double>(vel.x, vel.y, 0.0));
    d.setAngularVelocity(MyVector3<double>(0.0, 0.0, spin));
    physics_->markChanged(piece);
    physics_->updateCollisions();
    snapshots_.clear();
    floor_ = world_.simTime;
    remember();
}

std::vector<MatchEvent> Match::takeEvents()
{
    std::vector<MatchEvent> out;
    out.swap(events_);
    return out;
}

Match::Snapshot Match::snapshot() const
{
    Snapshot s;
    s.dibs = world_.dibs;
    s.simTime = world_.simTime;
    return s;
}

void Match::restore(const Snapshot& s)
{
    if (s.dibs.size() != world_.dibs.size())
        return;
    // Element by element: the match objects point into the piece vector.
    for (std::size_t i = 0; i < s.dibs.size(); ++i)
        world_.dibs[i] = s.dibs[i];
    world_.simTime = s.simTime;
    physics_->computeAllCollisions();
}
