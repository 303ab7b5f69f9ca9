// One match: its kick-off world, its running world, the physics engine and the
// rules, advanced the same way by everyone who runs a match (the game scene,
// the headless runner, the network host's model). What happened during a step
// comes back as a list of events afterwards; nothing is called from inside the
// physics.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/computermines.h"
#include "sim/halves.h"
#include "sim/intellect.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"
#include "sim/physics.h"
#include "sim/rules.h"
#include "sim/spellbudget.h"
#include "sim/spells/clallspell.h"
#include "sim/world.h"

struct MatchEvent {
    enum Kind { contact, goal, kick, cast, effectEnd, mine, placed };
    Kind kind = contact;
    double time = 0.0; // match time of the event
    // Contacts: the event_* kind, the piece owning the event and its partner.
    int type = event_none;
    int piece = -1;
    int partner = -1;
    // Goals: the side that scored, 1 or 2.
    int side = 0;
    // Kicks, casts and mines: the id of the entry in the match's log.
    uint64_t id = 0;
    // Casts (side is the caster's; piece the target, partner the caster) and
    // the ends of their effects (piece): the spell and its level; took is
    // false for a cast that missed (target out of range or of a kind the
    // spell does not take): its mana is spent all the same.
    int spell = -1;
    int level = -1;
    bool took = false;
    // Mines (side, spell, level and took as for casts): where it was laid.
    double x = 0.0, y = 0.0;
    // Contacts and kicks on the network clock: the pieces involved (one, or
    // two for a piece against a piece) with their position and velocity just
    // after the event.
    int count = 0;
    int ids[2] = {-1, -1};
    MyVector3<double> pos[2];
    MyVector3<double> vel[2];
};

enum class MatchKind {
    training, // objects, rules, physics every pass; frame-sized float steps
    network,  // the stamped kicks alone decide it, on the match clock (players, replays)
    display,  // what a screen shows: positions are set from outside
};

// A spell at work on a piece of a network match until its end.
struct SpellEffect {
    int piece = -1;
    int spell = -1;
    int level = -1;
    double end = 0.0;
};

struct MatchSetup {
    MatchKind kind = MatchKind::training;
    double restitution = 1.0;
    bool friction = true;
    double mu = 15.0; // a network match always uses kNetworkMu, so that both players agree
    bool ai = true;   // computer players move in training
    std::string magic = "Data/Magic/Magic.txt";
    IntellectTuning intellect; // the computer players', read by whoever sets the match up
};

// What every player of a network match plays with: no computer players,
// the ball's friction on, the given restitution (the same on both sides).
MatchSetup networkSetup(double restitution = 1.0);

class Match {
public:
    using Kind = MatchKind;
    using Setup = MatchSetup;

    struct Goal {
        double time = 0.0;
        int side = 0;
    };
    // Everything a network match needs to go on exactly as it would have
    // from this moment: the pieces with their anchors, the prediction
    // tables, the goals so far, the friction clock and the kicks applied.
    struct Snapshot {
        std::vector<Piece> dibs;
        double simTime = 0.0;
        std::vector<double> t;
        std::vector<int> J;
        std::vector<int> type;
        // Whole, so that a viewer can also jump forward to a later state.
        std::vector<Goal> goals;
        int64_t nextTick = 1;
        std::size_t kicksApplied = 0;
        std::vector<SpellEffect> effects;
        SpellBudget budget;
        std::vector<ClMine> mines;
    };

    // Copies the kick-off world; the running world is made from it by start.
    explicit Match(const World& kickOff, const Setup& setup = Setup());
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    bool ok() const { return physics_->ok(); }
    Kind kind() const { return setup_.kind; }

    const World& kickOff() const { return kickOff_; }
    World& kickOffWorld() { return kickOff_; }
    World& world() { return world_; }
    const World& world() const { return world_; }
    Physics& physics() { return *physics_; }
    TrainingRules& rules() { return rules_; }

    // Match objects. The host has none of these but the table and dibs.
    OTable& table() { return *table_; }
    std::vector<ODib>& dibs() { return dibs_; }
    ClAllMines& mines() { return mines_; }
    ClAllSpell* spells() { return spells_.get(); }
    // The local player (his level, mana and side) as the match's spells keep
    // him; null for a network match, which has a budget per side instead.
    PlayerState* player() { return spells_ ? &spells_->player() : nullptr; }
    ClIntellect* intellect() { return intellect_.get(); }
    const ComputerMines& computerMines() const { return computerMines_; }
    void setAi(bool on) { setup_.ai = on; }
    // The local spells run with the objects unless a network match plays
    // the server's alone.
    void setSpellsOn(bool on) { spellsOn_ = on; }
    bool spellsOn() const { return spellsOn_; }

    // A new match: score and clock to 0, the field at its kick-off.
    void start();
    // Training: called with the score at the start and after every goal.
    void setScoreHook(std::function<void(int, int)> hook) { scoreHook_ = std::move(hook); }
    // The goal test of a pass (training and a screen's match): 1 when the
    // ball's centre at y is past the far end of a field `length` long, 2 when
    // before the near end, else 0.
    static int goalSideAt(double y, double length);

    // Training: one pass. The objects (table, dibs, spells, mines, computer
    // players), then advance. Every player of a match steps it through here.
    void step(float dt);
    void updateObjects(float dt);
    // Training: the computer players' pass (their moves and their mines),
    // when the setup has them on.
    void updateComputerPlayers(float dt);
    // Training: the clock, the goal test (a goal scores and resets the field
    // to the kick-off), the rules, then the physics by dt. Events of this
    // pass replace those of the last one.
    void advance(float dt);
    // The clock of a training match: the sum of the passes' dt.
    double time() const { return time_; }
    bool over() const { return over_; }

    // A kick as the player gives it: refused for a dead piece, after the end
    // of a training match and for a host (whose kicks carry a time).
    bool kick(int piece, const MyVector3<double>& velocity);

    // Network: every event up to match time t, goals, friction steps and
    // logged kicks included, one after the other in time order (at one
    // moment: a goal, a contact, the friction step, then kicks in the order
    // they came); then the pieces are placed at t (unless moveOn is false:
    // they then stay at the last event).
    void advanceTo(double t, bool moveOn = true);
    // Network: the moment of the next contact, goal, friction step or kick;
    // infinity when none comes.
    double nextEventTime() const;
    // Network: a kick at match time k, logged and applied exactly at k (one
    // still ahead when the match gets there, without moving it now). One
    // from the past goes back to the last state before it and plays the match
    // forward again to where it was, so that the result is the same to the
    // last bit as had it come on time; events up to k are not reported
    // twice, those after k are reported again. Returns the kick as an event
    // (the piece with its position and velocity right after it) with id set,
    // or an event of kind contact with count 0 when refused (bad piece or
    // time, or older than every state kept).
    MatchEvent kickAt(double k, int piece, const MyVector3<double>& velocity);
    // Network: a cast by the player of side 1 or 2 at match time t, logged
    // and applied exactly at t like a kick (the same order, the same late
    // handling). At t it is refused, changing nothing, when the side's
    // budget does not allow it; otherwise the mana is spent and the cooldown
    // starts, and the effect takes hold when the caster is the side's own
    // piece of a role the spell allows and the target lies strictly within
    // the level's radial and is of a kind the spell takes. While it lasts
    // the target's mass is scaled, and its velocity at the cast and at every
    // kick; at the end both are given back. Contacts are left to the scaled
    // mass: scaling what a contact gives would feed on itself (a sped-up
    // piece catching the ball it just hit, again and again). A goal ends
    // every effect. Returns the cast as an event, or kind contact with count 0
    // when refused at once (bad numbers, too old).
    MatchEvent castAt(double t, int side, int spell, int level, int caster, int target);
    // Network: a mine laid by the player of side 1 or 2 at match time t,
    // logged and applied exactly at t like a cast. At t the side's budget
    // decides as for a cast (the Mines entry of the spell file at the given
    // level); then the mine goes down when the spot is free (own half, no
    // piece on it, fewer than the level's maximum down), else its mana is
    // spent all the same. It acts on the kinds the file names, as its layer
    // sees them, and goes at t plus the level's time_action. Returns the mine
    // as an event, or kind contact when refused at once (no Mines in the
    // file, bad numbers, too old).
    MatchEvent mineAt(double t, int side, int level, double x, double y);
    // Network: a piece placed at match time t, as a host that is not checked
    // reports it: position, velocity and, when given, the spin about z. Logged
    // and applied exactly at t like a kick (the same order, the same late
    // handling); a piece out of play stays where it is. Returns an event of
    // kind placed, or kind contact when refused (bad piece or numbers, too old).
    MatchEvent placeAt(double t, int piece, const MyVector3<double>& position,
                       const MyVector3<double>& velocity, std::optional<double> spin = std::nullopt);
    // Network: takes back every placement logged for a time after t (a host
    // that changed the match voids what it foretold); the number taken back.
    std::size_t withdrawPlacementsAfter(double t);
    // The place of the Mines entry in the spell file; -1 without one.
    int minesSpell() const { return minesSpell_; }
    // Network: the spells this match plays with (the setup's file).
    const SpellList& spellBook() const { return book_; }
    const SpellBudget& budget() const { return budget_; }
    const std::vector<SpellEffect>& effects() const { return effects_; }
    // Network: takes a logged kick back (a kick shown before the server
    // stamped it), playing the match again without it. False if unknown.
    bool withdrawKick(uint64_t id);
    // Network: no kick before t can come any more (the server said so); the
    // history before it is let go.
    void commitUpTo(double t);
    // Network: no entry will come before t (the caller stamps every entry
    // itself, never earlier). States before t are then not copied one by one
    // as the match passes them: only the last of them is kept, for an entry at
    // t itself. Only ever moves forward.
    void keepStatesFrom(double t);
    // States kept for late entries.
    std::size_t statesKept() const { return snapshots_.size(); }
    // Every goal so far, in time order.
    const std::vector<Goal>& goals() const { return goals_; }
    // Network: the oldest moment a kick can still be applied at.
    double floor() const;

    // Events since the last take (network) or of the last pass (training).
    const std::vector<MatchEvent>& events() const { return events_; }
    std::vector<MatchEvent> takeEvents();
    // Lets the events go, keeping their storage for the next ones.
    void dropEvents() { events_.clear(); }

    Snapshot snapshot() const;
    // Puts the state back exactly as it was taken, predictions included.
    void restore(const Snapshot& s);

    int score1() const;
    int score2() const;

    static constexpr int ball = 10;
    // States a network match keeps for late kicks; beyond it the older half
    // is thinned out, the first (the start) always stays.
    static constexpr std::size_t maxSnapshots = 512;
    // The ball's friction in a network match: a step every 1/64 s of match
    // time (exact in binary, so that every player steps at the same moments),
    // with the training default for Mu.
    static constexpr double kFrictionStep = 1.0 / 64.0;
    static constexpr double kNetworkMu = 15.0;

private:
    struct LoggedKick {
        double t = 0.0;
        int piece = -1; // kicked or target
        MyVector3<double> vel;
        uint64_t id = 0;
        bool cast = false;
        bool mine = false;
        bool place = false; // vel and pos are the piece's, spin when spinSet
        MyVector3<double> pos;
        bool spinSet = false;
        double spin = 0.0;
        int side = 0, spell = -1, level = -1, caster = -1;
        double x = 0.0, y = 0.0; // a mine's place
    };

    static void onPhysicsEvent(void* user, const PhysicsEvent& e);
    bool goalCrossing(double& when, int& side) const;
    void scoreGoal(double when, int side);
    void resetToKickOff();
    MatchEvent stateEvent(double t, int a, int b) const;
    void remember(bool always);
    // The state a skipped remember() left uncopied, copied now.
    void rememberOwed();
    // Fills s with the current state, reusing its storage.
    void snapshotInto(Snapshot& s) const;
    // A state no longer kept: its storage serves the next one.
    void recycle(Snapshot&& s);
    void applyFriction();
    void applyLoggedKick();
    void applyCast(const LoggedKick& c);
    void applyMine(const LoggedKick& c);
    void applyPlacement(const LoggedKick& c);
    double nextMineEnd() const;
    void endMines(double t);
    void endEffect(std::size_t i);
    // Spells at work on the piece scale the velocity a kick just gave it.
    void scaleByEffects(int piece);
    double nextEffectEnd() const;
    // Logs a kick or a cast; the work shared by kickAt and castAt.
    MatchEvent logEntry(LoggedKick entry);
    void push(const MatchEvent& e);
    // Log entries before this one are behind every state kept: settled, and
    // only waiting to be let go (commitUpTo).
    std::size_t firstLiveKick() const;
    // Back to the last state before log entry p at time t; false if none is kept.
    bool rewindTo(double t, std::size_t p);

    Setup setup_;
    World kickOff_;
    World world_;
    std::unique_ptr<Physics> physics_; // made once the running world has its pieces
    std::unique_ptr<OTable> table_;
    std::vector<ODib> dibs_;
    ClAllMines mines_; // shares the running world's list
    std::unique_ptr<ClAllSpell> spells_;
    // Network: the spell list, read for this match alone, and what is at work.
    SpellContext bookContext_;
    SpellList book_;
    SpellBudget budget_;
    std::vector<SpellEffect> effects_;
    int minesSpell_ = -1;
    Halves halves_;
    std::unique_ptr<ClIntellect> intellect_;
    ComputerMines computerMines_;
    TrainingRules rules_;
    std::function<void(int, int)> scoreHook_;
    bool spellsOn_ = true;

    double time_ = 0.0;
    double passStart_ = 0.0;
    bool over_ = false;
    std::vector<Goal> goals_;
    double reportedUpTo_ = -1.0; // events at or before this were reported
    uint64_t reportKick_ = 0;    // ...but this kick's is new
    std::vector<LoggedKick> kicks_;
    std::size_t kicksApplied_ = 0;
    uint64_t nextKickId_ = 1;
    int64_t nextTick_ = 1;
    std::deque<Snapshot> snapshots_;
    // States before this are not kept but for the last (keepStatesFrom);
    // owed: the current state is such a last one, not copied yet.
    double keepFrom_ = -std::numeric_limits<double>::infinity();
    bool stateOwed_ = false;
    std::vector<Snapshot> spare_;
    std::vector<MatchEvent> events_;
};
