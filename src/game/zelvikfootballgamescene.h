// The game scene created for every match: match clock, score and, in training,
// the rules of each pass (goals, field reset, end of the match, ball friction).
#pragma once

#include "game/gamescene.h"
#include "sim/match.h"

#include <functional>

class ZelvikfootballGameScene : public GameScene {
public:
    // The match holds the kick-off world that every kick-off copies over its
    // running world.
    ZelvikfootballGameScene(Match& match, const std::string& name);
    ~ZelvikfootballGameScene() override = default;

    void start() override;
    void updateRules(float dt) override;

    int score1() const { return match_.score1(); }
    int score2() const { return match_.score2(); }
    float elapsed() const { return match_.rules().elapsed; }
    float timeLimit() const { return match_.rules().timeLimit; }
    // For tests and replays: jump the match clock.
    void setElapsed(float seconds) { match_.rules().elapsed = seconds; }

    // Where the score text goes (the in-game display's score label).
    static void setScoreSink(std::function<void(const std::string&)> sink);
    static std::string scoreText(int score1, int score2);
};

// The backdrop scene behind the menu screens.
class MenuScene : public Scene {
public:
    explicit MenuScene(const std::string& name);
    ~MenuScene() override = default;

private:
    Menu menu_;
};
