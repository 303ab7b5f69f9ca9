#include "game/app.h"

#include "game/netgame/netgame.h"
#include "game/zelvikfootballgamescene.h"
#include "scene/scene.h"
#include "sim/match.h"

App& app() {
    static App instance;
    return instance;
}

App::App() = default;
App::~App() = default;

void App::dropMatch() {
    if (!gameScene)
        return;
    if (currentScene == gameScene)
        currentScene = nullptr;
    delete gameScene;
    gameScene = nullptr;
}

ZelvikfootballGameScene& App::showMatch(Match& match) {
    currentScene = nullptr;
    dropMatch();
    delete menuScene;
    menuScene = nullptr;
    auto* scene = new ZelvikfootballGameScene(match, "game");
    gameScene = scene;
    currentScene = scene;
    return *scene;
}

void App::showMenu() {
    dropMatch();
    if (!menuScene)
        menuScene = new MenuScene("menu");
    currentScene = menuScene;
}

Match& App::startTrainingMatch(const World& kickOff, const MatchSetup& setup) {
    // The old scene refers to the old match: drop it first.
    dropMatch();
    training_.reset();
    if (network_)
        network_->close();
    training_ = std::make_unique<Match>(kickOff, setup);
    return *training_;
}

void App::endTraining() {
    if (!training_)
        return;
    if (gameScene && &gameScene->match() == training_.get())
        dropMatch();
    training_.reset();
}

netplay::NetworkGame& App::network() {
    if (!network_)
        network_ = std::make_unique<netplay::NetworkGame>(*this);
    return *network_;
}
