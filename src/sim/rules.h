// The per-pass rules of a training match: the match clock, the ball's rolling
// friction and the collision re-prediction the other objects ask for. Goals,
// the kick-off reset and the score are the Match's: it runs a pass as
// beginPass, its goal test, then finishPass.
#pragma once

struct World;
class Physics;
class ClAllMines;
class ClAllSpell;
class ClIntellect;

class TrainingRules {
public:
    // Objects of the match whose state the rules read or reset. Any may be
    // null when the match has no such object.
    struct Objects {
        Physics* physics = nullptr;
        ClAllMines* mines = nullptr; // the scene's mine object (its changed flag)
        ClAllSpell* spells = nullptr;
        ClIntellect* intellect = nullptr;
        bool* wallsChanged = nullptr; // the table's walls-changed flag
    };

    static constexpr int ball = 10;
    static constexpr float matchTime = 1200.0f;

    explicit TrainingRules(World& running);

    void setObjects(const Objects& objects) { objects_ = objects; }
    void setFriction(bool on, double mu);

    // A new match: the clock to 0.
    void start();
    // The start of a pass: false, changing nothing, once the match time has
    // run out (the match must no longer advance); else the clock moves on.
    bool beginPass(float dt);
    // The rest of the pass, after the match's goal test and before the
    // physics advances by dt: the ball slows, and the changes of the pass
    // are predicted again.
    void finishPass(float dt);
    // Both halves in one, for a pass without a goal test.
    bool update(float dt);

    float timeLimit = matchTime;
    float elapsed = 0.0f;

private:
    void applyFriction(float dt);
    bool takeChangeFlags();

    World& running_;
    Objects objects_;
    bool friction_ = true;
    double mu_ = 15.0;
    bool kReady_ = false;
    double k_ = 0.0;
};
