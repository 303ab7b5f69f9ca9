// The rules of a training match that act on the world every pass: match
// clock, goals and the field reset after them, the ball's rolling friction and
// the collision re-prediction the other objects ask for. The game scene and
// the headless runner both run a match through this class.
#pragma once

#include <functional>

struct __world;
class Physics;
class ClAllMines;
class ClAllSpell;
class ClIntellect;
class Force;

class TrainingRules {
public:
    // Objects of the match whose state the rules read or reset. Any may be
    // null when the match has no such object.
    struct Objects {
        Physics* physics = nullptr;
        ClAllMines* mines = nullptr; // the scene's mine object (its changed flag)
        ClAllSpell* spells = nullptr;
        ClIntellect* intellect = nullptr;
        Force* force = nullptr;
        bool* wallsChanged = nullptr; // the table's walls-changed flag
    };

    struct PassResult {
        bool over = false; // the match time ran out before this pass
        int goal = 0;      // 1 when score1 grew, 2 when score2 grew, 0 for no goal
    };

    static constexpr int ball = 10;
    static constexpr float matchTime = 1200.0f;

    TrainingRules(const __world& loaded, __world& running);

    void setObjects(const Objects& objects) { objects_ = objects; }
    void setFriction(bool on, double mu);
    // Called with the new score after a goal and at the start.
    void setScoreHook(std::function<void(int, int)> hook) { scoreHook_ = std::move(hook); }

    // A new match: score and clock to 0, the field back to its loaded state.
    void start();
    // One pass of the rules, before the physics advances by dt. When the
    // result says over, the match has ended and must no longer advance.
    PassResult update(float dt);

    // The world back to the loaded state: cut the added walls and points,
    // clear the mines, copy the loaded world, full life, no selection, full
    // re-prediction.
    void resetField();

    int score1 = 0;
    int score2 = 0;
    float timeLimit = matchTime;
    float elapsed = 0.0f;

private:
    void matchReset();
    void applyFriction(float dt);
    bool takeChangeFlags();

    const __world& loaded_;
    __world& running_;
    Objects objects_;
    bool friction_ = true;
    double mu_ = 15.0;
    bool kReady_ = false;
    double k_ = 0.0;
    std::function<void(int, int)> scoreHook_;
};
