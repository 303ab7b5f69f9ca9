/*
 * Keeps a client's view of the match as three worlds and a time-ordered list of inputs: anchor_ is
 * the state before the kept inputs, base_ is anchor_ with all of them applied, and kickOff_ is
 * what a goal restores. add() applies an input straight to base_ when it is not older than base_,
 * or otherwise inserts it by time and replays every kept input from the anchor. Past maxInputs the
 * older half is folded into the anchor. stateAt extrapolates base_ in straight lines, and
 * stateBack rebuilds from the anchor for earlier moments.
 */
#include "sim/follower.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int ball = 10;
}

MatchFollower::MatchFollower(const __world& kickOff)
{
    kickOff_ = kickOff;
    // The clock starts at 0 whatever the kick-off world held, so anchor, base and every input
    // share one time line.
    kickOff_.simTime = 0.0;
    anchor_ = kickOff_;
    base_ = kickOff_;
}

void MatchFollower::carry(__world& w, double t)
{
    // Moves every piece on by the gap between the world's moment and t; a t before simTime passes
    // a negative gap.
    const double dt = t - w.simTime;
    if (dt != 0.0)
        for (__dib& d : w.dibs)
            d.integrateBy(dt);
    w.simTime = t;
}

void MatchFollower::apply(const Input& in, __world& w) const
{
    carry(w, in.t);
    // Each input first carries the world to its moment: a kick sets only velocities, a report
    // positions and velocities, an update also spin about z, and a goal copies the kick-off pieces
    // back.
    switch (in.kind) {
    case Kind::kick:
        for (const PieceState& p : in.pieces)
            w.dibs[static_cast<std::size_t>(p.index)].setVelocity(p.vel);
        break;
    case Kind::report:
        for (const PieceState& p : in.pieces) {
            __dib& d = w.dibs[static_cast<std::size_t>(p.index)];
            d.setPosition(p.pos);
            d.setVelocity(p.vel);
        }
        break;
    case Kind::update:
        for (const PieceState& p : in.pieces) {
            __dib& d = w.dibs[static_cast<std::size_t>(p.index)];
            d.setPosition(p.pos);
            d.setVelocity(p.vel);
            d.setAngularVelocity(MyVector3<double>(0.0, 0.0, p.spin));
        }
        break;
    case Kind::goal:
        // Only pieces present in both worlds are restored.
        for (std::size_t i = 0; i < w.dibs.size() && i < kickOff_.dibs.size(); ++i)
            w.dibs[i] = kickOff_.dibs[i];
        break;
    }
}

void MatchFollower::replay()
{
    // Starting from the anchor gives the same state as if every kept input had arrived in time
    // order.
    base_ = anchor_;
    for (const Input& in : inputs_)
        apply(in, base_);
}

void MatchFollower::fold()
{
    // Example: with maxInputs 256 the 257th input folds the oldest 128 into the anchor and keeps
    // 129; folded inputs can no longer be reordered against.
    const std::size_t n = inputs_.size() / 2;
    for (std::size_t i = 0; i < n; ++i)
        apply(inputs_[i], anchor_);
    inputs_.erase(inputs_.begin(), inputs_.begin() + static_cast<std::ptrdiff_t>(n));
}

void MatchFollower::add(Input in)
{
    // Nothing goes back before the anchor, nor before the last goal (the host
    // applies what comes late for it at the goal's moment): too old a message
    // counts from there.
    if (in.t < anchor_.simTime)
        in.t = anchor_.simTime;
    if (in.t < goalFloor_)
        in.t = goalFloor_;
    // An input whose moment equals base_'s takes the direct path, so inputs at the same moment
    // stay in arrival order.
    in.seq = seq_++;
    if (in.t >= base_.simTime) {
        apply(in, base_);
        inputs_.push_back(std::move(in));
    } else {
        // upper_bound finds the first input strictly later; with kept times 1, 2, 2, 3 a new input
        // at 2 goes just before the 3.
        auto at = std::upper_bound(inputs_.begin(), inputs_.end(), in.t,
                                   [](double t, const Input& e) { return t < e.t; });
        inputs_.insert(at, std::move(in));
        replay();
    }
    if (inputs_.size() > maxInputs)
        fold();
}

void MatchFollower::kick(double t, int piece, const MyVector3<double>& velocity)
{
    if (!valid(piece) || !std::isfinite(t))
        return;
    Input in;
    in.kind = Kind::kick;
    in.t = t;
    PieceState p;
    p.index = piece;
    // Kicks never give a velocity along z.
    p.vel = MyVector3<double>(velocity.x, velocity.y, 0.0);
    in.pieces.push_back(p);
    add(std::move(in));
}

void MatchFollower::report(double t, bool afterChange, const std::vector<PieceState>& pieces)
{
    if (!std::isfinite(t))
        return;
    Input in;
    in.kind = Kind::report;
    in.t = t;
    for (const PieceState& p : pieces)
        if (valid(p.index))
            in.pieces.push_back(p);
    if (afterChange) {
        const std::size_t before = inputs_.size();
        inputs_.erase(std::remove_if(inputs_.begin(), inputs_.end(),
                                     [t](const Input& e) { return e.kind == Kind::report && e.t > t; }),
                      inputs_.end());
        // base_ was built with the removed predictions, so it is rebuilt; when none matched
        // nothing is replayed.
        if (inputs_.size() != before)
            replay();
    }
    add(std::move(in));
}

void MatchFollower::update(const std::vector<PieceState>& pieces)
{
    Input in;
    in.kind = Kind::update;
    // Stamped at the newest applied moment, and add() only moves times later, so an update is
    // always applied directly to base_.
    in.t = base_.simTime;
    for (const PieceState& p : pieces)
        if (valid(p.index))
            in.pieces.push_back(p);
    add(std::move(in));
}

// The host resets its field the moment the ball's centre reaches the end; the
// ball has moved in a straight line since its last report, so that moment
// follows from the ball as this world has it.
double MatchFollower::goal(int side)
{
    double t = base_.simTime;
    if (base_.dibs.size() > static_cast<std::size_t>(ball)) {
        const __dib& b = base_.dibs[ball];
        const double length = static_cast<double>(base_.table.height);
        double dt = 0.0;
        bool known = false;
        // A ball moving towards larger y can only end at y equal to the table's height, which
        // counts unless the goal is side 2's; one moving towards smaller y ends at 0 unless it is
        // side 1's. Example: y 500, speed 50, table 600 gives dt 2.
        if (b.vel.y > 0.0 && side != 2) {
            dt = (length - b.mpos.y) / b.vel.y;
            known = true;
        } else if (b.vel.y < 0.0 && side != 1) {
            dt = -b.mpos.y / b.vel.y;
            known = true;
        }
        // With no usable direction the goal counts at base_'s moment.
        if (known && std::isfinite(dt))
            t = base_.simTime + dt;
    }
    Input in;
    in.kind = Kind::goal;
    in.t = t;
    add(std::move(in));
    // The floor never moves back nor below the anchor; add() moves any later message older than it
    // up to it.
    goalFloor_ = std::max(goalFloor_, std::max(t, anchor_.simTime));
    return goalFloor_;
}

void MatchFollower::stateAt(double t, __world& out) const
{
    const double dt = t - base_.simTime;
    // Only pieces present in both are written, and the game's selection flag survives the copy.
    const std::size_t n = std::min(out.dibs.size(), base_.dibs.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool selected = out.dibs[i].selected;
        out.dibs[i] = base_.dibs[i];
        if (dt != 0.0)
            out.dibs[i].integrateBy(dt);
        out.dibs[i].selected = selected;
    }
    out.simTime = t;
}

void MatchFollower::stateBack(double t, __world& out) const
{
    // Moments at or after base_ need no rebuild, and moments before the anchor cannot be rebuilt,
    // so both fall back to extrapolating base_.
    if (t >= base_.simTime || t < anchor_.simTime) {
        stateAt(t, out);
        return;
    }
    __world w;
    w.table = base_.table;
    w.dibs = anchor_.dibs;
    w.simTime = anchor_.simTime;
    // Inputs are sorted by time, so the first later one ends the loop; one exactly at t is
    // applied.
    for (const Input& in : inputs_) {
        if (in.t > t)
            break;
        apply(in, w);
    }
    const std::size_t n = std::min(out.dibs.size(), w.dibs.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool selected = out.dibs[i].selected;
        out.dibs[i] = w.dibs[i];
        // The gap between the last applied input and t is covered by straight-line motion.
        if (t != w.simTime)
            out.dibs[i].integrateBy(t - w.simTime);
        out.dibs[i].selected = selected;
    }
    out.simTime = t;
}
