// One match: its kick-off world, its running world, the physics engine and the
// rules, advanced the same way by everyone who runs a match (the game scene,
// the headless runner, the network host's model). What happened during a step
// comes back as a list of events afterwards; nothing is called from inside the
// physics.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/Magic/ClAllSpell.h"
#include "sim/force.h"
#include "sim/intellect.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"
#include "sim/physics.h"
#include "sim/rules.h"
#include "sim/world.h"

struct MatchEvent {
    enum Kind { contact, goal };
    Kind kind = contact;
    double time = 0.0; // match time of the event
    // Contacts: the event_* kind, the piece owning the event and its partner.
    int type = event_none;
    int piece = -1;
    int partner = -1;
    // Goals: the side that scored, 1 or 2.
    int side = 0;
    // Contacts on the host: the pieces involved (one, or two for a piece
    // against a piece) with their position and velocity just after the event.
    int count = 0;
    int ids[2] = {-1, -1};
    MyVector3<double> pos[2];
    MyVector3<double> vel[2];
};

enum class MatchKind {
    training, // objects, rules, physics every pass; frame-sized float steps
    host,     // physics and goal detection on an absolute double clock
    display,  // a network client's world: positions are set from outside
};

struct MatchSetup {
    MatchKind kind = MatchKind::training;
    double restitution = 1.0;
    bool friction = true;
    double mu = 15.0;
    bool ai = true; // computer players move in training
    std::string magic = "Data/Magic/Magic.txt";
    std::string intellect = "Data/playgrounds/default.intellect";
};

class Match {
public:
    using Kind = MatchKind;
    using Setup = MatchSetup;

    // The state a host can go back to: every piece and the clock.
    struct Snapshot {
        std::vector<__dib> dibs;
        double simTime = 0.0;
    };

    // Copies the kick-off world; the running world is made from it by start.
    explicit Match(const __world& kickOff, const Setup& setup = Setup());
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    bool ok() const { return physics_->ok(); }
    Kind kind() const { return setup_.kind; }

    const __world& kickOff() const { return kickOff_; }
    __world& kickOffWorld() { return kickOff_; }
    __world& world() { return world_; }
    const __world& world() const { return world_; }
    Physics& physics() { return *physics_; }
    TrainingRules& rules() { return rules_; }

    // Match objects. The host has none of these but the table and dibs.
    OTable& table() { return *table_; }
    std::vector<ODib>& dibs() { return dibs_; }
    ClAllMines& mines() { return mines_; }
    Force& force() { return force_; }
    ClAllSpell* spells() { return spells_.get(); }
    ClIntellect* intellect() { return intellect_.get(); }
    void setAi(bool on) { setup_.ai = on; }

    // A new match: score and clock to 0, the field at its kick-off.
    void start();

    // Training: one pass. The objects in the game scene's order (table, dibs,
    // spells, mines, computer players), then advance.
    void step(float dt);
    void updateObjects(float dt);
    // Training: the rules, then the physics by dt. Events of this pass replace
    // those of the last one.
    void advance(float dt);
    // The clock of a training match: the sum of the passes' dt.
    double time() const { return time_; }
    bool over() const { return over_; }

    // A kick as the player gives it: refused for a dead piece, after the end
    // of a training match and for a host (whose kicks carry a time).
    bool kick(int piece, const MyVector3<double>& velocity);

    // Host: every event up to match time t, goals included, one after the
    // other in time order; then the pieces move on to t (unless moveOn is
    // false: they then stay at the last event).
    void advanceTo(double t, bool moveOn = true);
    // Host: the moment of the next contact or goal; infinity when none comes.
    double nextEventTime() const;
    // Host: a kick at match time k. A kick from the past goes back to the last
    // state at or before k, is applied there and the match is played forward
    // again to where it was; events already reported before k are not
    // reported twice. A kick before the last goal is applied at the goal's
    // moment. Returns the kick as an event (the piece with its position and
    // velocity right after it).
    MatchEvent kickAt(double k, int piece, const MyVector3<double>& velocity);
    // Host: a piece's state set from outside, then re-predicted.
    void setPiece(int piece, const MyVector3<double>& pos, const MyVector3<double>& vel, double spin);

    // Events since the last take (host) or of the last pass (training).
    const std::vector<MatchEvent>& events() const { return events_; }
    std::vector<MatchEvent> takeEvents();

    Snapshot snapshot() const;
    // Puts the pieces and the clock back and re-predicts every contact.
    void restore(const Snapshot& s);

    int score1() const;
    int score2() const;

    static constexpr int ball = 10;
    // Snapshots a host keeps for late kicks.
    static constexpr std::size_t maxSnapshots = 512;

private:
    static void onPhysicsEvent(void* user, const PhysicsEvent& e);
    bool goalCrossing(double& when, int& side) const;
    void scoreGoal(double when, int side);
    void resetToKickOff();
    MatchEvent stateEvent(double t, int a, int b) const;
    void remember();

    Setup setup_;
    __world kickOff_;
    __world world_;
    std::unique_ptr<Physics> physics_; // made once the running world has its pieces
    std::unique_ptr<OTable> table_;
    std::vector<ODib> dibs_;
    ClAllMines mines_; // shares the running world's list
    Force force_;
    std::unique_ptr<ClAllSpell> spells_;
    std::unique_ptr<ClIntellect> intellect_;
    TrainingRules rules_;

    double time_ = 0.0;
    double passStart_ = 0.0;
    bool over_ = false;
    int hostScore1_ = 0;
    int hostScore2_ = 0;
    double floor_ = 0.0;        // host: nothing goes back before this (the last goal)
    double reportedUpTo_ = -1.0; // host: events at or before this were reported
    std::deque<Snapshot> snapshots_;
    std::vector<MatchEvent> events_;
};
