// The game scene created for every match: match clock, score and, in training,
// the rules of each pass (goals, field reset, end of the match, ball friction).
#pragma once

#include "game/gamescene.h"
#include "sim/rules.h"

#include <functional>

class ZelvikfootballGameScene : public GameScene {
public:
    // loaded is the world the field and arrangement files were read into; every
    // kick-off copies it over running.
    ZelvikfootballGameScene(const __world& loaded, __world& running, const std::string& name);
    ~ZelvikfootballGameScene() override = default;

    void start() override;
    void updateRules(float dt) override;

    int score1() const { return rules_.score1; }
    int score2() const { return rules_.score2; }
    float elapsed() const { return rules_.elapsed; }
    float timeLimit() const { return rules_.timeLimit; }
    // For tests and replays: jump the match clock.
    void setElapsed(float seconds) { rules_.elapsed = seconds; }

    // Where the score text goes (the in-game display's score label).
    static void setScoreSink(std::function<void(const std::string&)> sink);
    static std::string scoreText(int score1, int score2);

private:
    void bindRules();

    TrainingRules rules_;
};

// The backdrop scene behind the menu screens.
class MenuScene : public Scene {
public:
    explicit MenuScene(const std::string& name);
    ~MenuScene() override = default;

private:
    Menu menu_;
};
