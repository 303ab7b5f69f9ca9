// Event-driven collision engine: for every piece the time of its next contact
// (piece, wall, column or mine); advance jumps from event to event, answers
// each with an impulse and re-predicts only what the event invalidated.
// One thread only; no allocation after construction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/mines.h"
#include "sim/world.h"

// Kinds of event.
enum : int {
    event_none = -1,
    event_piece = 0,
    event_wall = 1,
    event_point = 2,
    event_mine = 100,
};

// One resolved event, as handed to the event listener.
struct PhysicsEvent {
    int type = event_none;
    int piece = -1;       // the piece owning the event
    int partner = -1;     // piece, wall, point or mine index
    double tmin = 0.0;    // time from the previous event (or the start of advance)
    double elapsed = 0.0; // time from the start of advance: the sum of the tmin so far
};

class Physics {
public:
    using EventListener = void (*)(void* user, const PhysicsEvent& event);
    using AllocFn = void* (*)(size_t bytes);
    using QuitHook = void (*)(int exitCode);

    static constexpr double kNoEvent = 1.7976931348623157e308;
    // Last resort against a contact that keeps coming back at the same moment.
    static constexpr int kMaxEventsPerAdvance = 10000;

    // Takes the world's piece count as dib_count. restitution must be > -1 for
    // bounces to make sense; the engine never loops forever whatever it is.
    explicit Physics(World& world, double restitution = 1.0);
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // False when the prediction arrays could not be allocated (reported); the
    // engine then does nothing.
    bool ok() const { return ok_; }

    void computeAllCollisions();
    void markChanged(int i);
    void updateCollisions();
    void findEarliest();
    // Simulates dt seconds; dt stays a float throughout, as the frame time is.
    // Not on the network clock.
    void advance(float dt);

    // The network clock. Every piece moves on from its anchor (the time,
    // place and turn of its last change), predictions are absolute match
    // times computed from anchors alone, and advance() is not used: callers
    // walk from event to event with moveTo() and resolveEarliest(). The state
    // at any moment then depends only on the changes made (kicks) and never
    // on where the match was stopped on the way, which is what lets two
    // players, a late kick's replay and a record agree to the last bit.
    // Turning it on anchors every piece at the world's simTime.
    void setAnchored(bool on);
    bool anchored() const { return anchored_; }
    // Anchors every piece where it stands at simTime (a kick-off).
    void anchorAll();
    // Places every piece at match time t and makes t the world's simTime.
    void moveTo(double t);
    // Answers the earliest event, then re-predicts what it touched.
    void resolveEarliest();
    // Match time of the earliest event, or kNoEvent.
    double nextEventAt() const;

    // Predictions: seconds until contact, or false for no event.
    bool timeToPiece(int i, int j, double& tau) const;
    bool timeToPoint(int i, const Point& point, double& tau) const;
    bool timeToMine(const ClMine& mine, int i, double& tau) const;
    bool timeToWall(int i, const Wall& wall, double& tau) const;

    double restitution() const { return e_; }
    void setRestitution(double e) { e_ = e; }

    // What the game plays at a piece-against-piece contact; the engine itself
    // plays nothing, callers read the events.
    static const char* collisionSound() { return "Data/Sound/dib_dib.wav"; }
    static const char* mineSound() { return "Data/Sound/mine.wav"; }

    // Called before each event is resolved.
    void setEventListener(EventListener listener, void* user) {
        listener_ = listener;
        listenerUser_ = user;
    }

    // Re-predicts everything after each event instead of only what the event
    // touched. Slow; it exists to check the incremental path against.
    void setFullRecompute(bool on) { fullRecompute_ = on; }

    // Replaces malloc for the prediction arrays (tests of the failure path);
    // null restores malloc.
    static void setAllocator(AllocFn fn);
    // Asked to end the program (exit code -1) when the arrays cannot be had.
    static void setQuitHook(QuitHook hook);

    struct Colls {
        double* t = nullptr;     // seconds until each piece's next event
        int* J = nullptr;        // its partner
        int* type = nullptr;     // event_* kind
        bool* changed = nullptr; // predictions must be redone
    };
    const Colls& colls() const { return colls_; }
    // Puts back prediction tables saved with the pieces they were made for
    // (n entries each); the network clock's snapshots use it.
    void restoreTables(const double* t, const int* J, const int* type, int n);
    int dibCount() const { return dibCount_; }

    // Earliest event, set by findEarliest and counted down by advance (on the
    // network clock tmin is the event's match time).
    double tmin = kNoEvent;
    int earliest = -1;
    int partner = -1;
    int type = event_none;

    // Record from which the host reports events; the engine never fills it.
    struct LastEvent {
        double time = 0.0;
        int count = 0;
        Piece dibs[2];
    } lastEvent;

    // Events resolved by the last advance, and whether it hit the event bound.
    int eventsInLastAdvance() const { return eventsInLastAdvance_; }
    bool hitEventBound() const { return hitEventBound_; }

private:
    int count() const; // pieces actually present, at most dib_count
    void predictMines(int i);
    void predictPointsAndWalls(int i);
    void predictPair(int i, int j);
    bool pairTime(const Piece& a, const MyVector3<double>& pa, const Piece& b, const MyVector3<double>& pb,
                  double& tau) const;
    bool pointTime(const Piece& d, const MyVector3<double>& pos, const Point& point, double& tau) const;
    bool mineTime(const ClMine& mine, const Piece& d, const MyVector3<double>& pos, double& tau) const;
    bool wallTime(const Piece& d, const MyVector3<double>& pos, const Wall& wall, double& tau) const;
    const MyVector3<double>& startOf(const Piece& d, double& ref) const;
    // What goes into the tables for an event tau seconds after ref.
    double when(double ref, double tau) const;
    void resolve();
    void resolvePiece(int a, int b);
    void resolveObstacle(Piece& d, MyVector3<double> n);
    void resolveWall(int i, int wallIndex);
    void resolvePoint(int i, const MyVector3<double>& point);
    void resolveMine(int i, int mineIndex);
    void separatePieces(Piece& A, Piece& B);
    void separateFrom(Piece& d, const MyVector3<double>& away);
    bool ignoresForBall(const Piece& d, uint32_t flag) const;
    static MyMatrix3<double> worldInvInertia(const Piece& d);

    World* world_;
    Table* table_;
    ClAllMines mines_;
    int dibCount_;
    Colls colls_;
    bool* dirty_ = nullptr;
    bool ok_ = false;
    double e_;
    EventListener listener_ = nullptr;
    void* listenerUser_ = nullptr;
    int eventsInLastAdvance_ = 0;
    bool hitEventBound_ = false;
    bool fullRecompute_ = false;
    bool anchored_ = false;
};
