// A network client's running world. It runs no physics of its own: between
// the host's reports pieces move in straight lines, every report puts the
// pieces it names where the host had them at its moment, a kick changes a
// velocity at its moment. Reports and kicks that come late (their moment is
// before what is already applied) are slotted in at their moment and what
// followed is played again, so the state at a given match time depends only
// on the messages, never on when they arrived or on the frame rate.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/world.h"

class MatchFollower {
public:
    struct PieceState {
        int index = -1;
        MyVector3<double> pos;
        MyVector3<double> vel;
        double spin = 0.0;
    };

    // The kick-off world; the match starts at time 0.
    explicit MatchFollower(const __world& kickOff);

    void kick(double t, int piece, const MyVector3<double>& velocity);
    // The pieces just after an event at time t. A report after a change (a
    // kick) replaces every report of a later moment: those were predicted
    // before the change.
    void report(double t, bool afterChange, const std::vector<PieceState>& pieces);
    // Positions and velocities (and spin) set by the host, at the newest moment.
    void update(const std::vector<PieceState>& pieces);
    // A goal by `side` (1 or 2; 0 when unknown): the field goes back to the
    // kick-off at the moment the ball reached the end. Returns that moment.
    double goal(int side);

    // The pieces at match time t, written into out's pieces one by one (the
    // game's objects point into them; the selection flag stays as it was).
    void stateAt(double t, __world& out) const;
    // The same for a moment that may lie before messages already applied:
    // the state as the messages up to t (those at t included) make it.
    void stateBack(double t, __world& out) const;
    // Moment of the newest message applied.
    double latest() const { return base_.simTime; }
    const __world& base() const { return base_; }

    // Messages kept for going back; older ones are folded into the anchor.
    static constexpr std::size_t maxInputs = 256;

private:
    enum class Kind { kick, report, update, goal };
    struct Input {
        Kind kind = Kind::kick;
        double t = 0.0;
        uint64_t seq = 0;
        std::vector<PieceState> pieces;
    };

    void add(Input in);
    void apply(const Input& in, __world& w) const;
    static void carry(__world& w, double t);
    void replay();
    void fold();
    bool valid(int piece) const { return piece >= 0 && static_cast<std::size_t>(piece) < base_.dibs.size(); }

    __world kickOff_;
    __world anchor_; // the state before the first kept input
    __world base_;   // anchor_ with every kept input applied
    std::vector<Input> inputs_;
    uint64_t seq_ = 0;
    double goalFloor_ = 0.0; // the moment of the last goal
};
