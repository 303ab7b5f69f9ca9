// Computer players: every piece gets a role object by its role; goalkeepers and
// defenders move on their own while the player is not controlling them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "math/myvector.h"

struct Piece;
struct World;

// Tuning of the decisions, read from the tuning file (x and y are used).
struct IntellectTuning {
    MyVector3<float> size_lose_goal{100.0f, 50.0f, 0.0f}; // last-ditch box half-sizes
    MyVector3<float> size_min_goal{300.0f, 100.0f, 0.0f}; // inner box
    MyVector3<float> size_max_goal{500.0f, 300.0f, 0.0f}; // outer box
    MyVector3<float> center_add_goal{0.0f, 0.0f, 0.0f};   // boxes' centre offset from home
    float radial_defender = 100.0f;                       // defender's reaction radius around its home
};

// Speed that decisions give to pieces.
constexpr float aiSpeed = 500.0f;
constexpr float thinkPeriod = 5.0f;

// Where the game keeps the tuning, from its working folder.
inline constexpr const char* defaultIntellectPath = "Data/playgrounds/default.intellect";

// Reads "key =x y" lines into the tuning; lines that match no key, or whose
// numbers are not finite, change nothing. Returns false when the file cannot
// be opened or read whole (the tuning is left as it was; a file too large is
// logged).
bool loadIntellectTuning(const std::string& path, IntellectTuning& tuning);
void readIntellectTuning(const std::string& text, IntellectTuning& tuning);

// Decision maker of one piece. Every role object sees the list of all
// controlled pieces, in which it finds the ball and its team mates.
class ClOneIntellect {
public:
    ClOneIntellect(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning);
    virtual ~ClOneIntellect() = default;
    ClOneIntellect(const ClOneIntellect&) = delete;
    ClOneIntellect& operator=(const ClOneIntellect&) = delete;

    // Makes a decision; true when it changed the piece's motion.
    virtual bool think(float dt) { return false; }

    Piece& piece() const { return piece_; }

protected:
    // The last controlled piece of the ball's group, or null.
    Piece* findBall() const;

    Piece& piece_;
    std::vector<Piece*>& controlled_;
    const IntellectTuning& tuning_;
};

class Passive : public ClOneIntellect {
public:
    using ClOneIntellect::ClOneIntellect;
};

class Attacker : public ClOneIntellect {
public:
    using ClOneIntellect::ClOneIntellect;
};

class Captain : public ClOneIntellect {
public:
    using ClOneIntellect::ClOneIntellect;
};

// Guards its post: runs at the ball when it nears the post and is heading at
// the own goalkeeper, otherwise walks back home.
class Defender : public ClOneIntellect {
public:
    Defender(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning);
    bool think(float dt) override;

    float timer = 0.0f;
    Piece* ball = nullptr;
    Piece* keeper = nullptr;
    MyVector3<double> home;
};

// Keeps the goal: reacts to where the ball will be relative to three boxes
// around its home, and makes itself light for a save.
class GoalKeeper : public ClOneIntellect {
public:
    GoalKeeper(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning);
    bool think(float dt) override;

    float timer = 0.0f;
    MyVector3<double> home;
    bool light = false;
    int sideSign = 1;
    Piece* ball = nullptr;

private:
    bool stop();
};

class ClIntellect {
public:
    struct StInfoIntellect {
        float clock = 0.0f;
        bool active = false;
        std::unique_ptr<ClOneIntellect> role;
    };

    // One role object per piece by its role, each deciding by this tuning.
    explicit ClIntellect(World& world, const IntellectTuning& tuning = IntellectTuning());
    ~ClIntellect();
    ClIntellect(const ClIntellect&) = delete;
    ClIntellect& operator=(const ClIntellect&) = delete;

    // The decision pass of one frame; sets the changed flag to whether any
    // piece's motion was changed.
    void update(float dt);

    bool changed() const { return changed_; }
    void clearChanged() { changed_ = false; }
    const IntellectTuning& tuning() const { return tuning_; }
    const std::vector<StInfoIntellect>& infos() const { return infos_; }
    std::vector<StInfoIntellect>& infos() { return infos_; }

private:
    World& world_;
    IntellectTuning tuning_; // before the roles, which keep a reference
    std::vector<Piece*> controlled_;
    std::vector<StInfoIntellect> infos_;
    bool changed_ = false;
};
