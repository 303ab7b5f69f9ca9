#include "game/zelvikfootballgamescene.h"

#include "app/core/appwindow.h"
#include "app/core/globals.h"
#include "sim/physics.h"
#include "sim/world.h"

namespace {
std::function<void(const std::string&)>& scoreSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
} // namespace

void ZelvikfootballGameScene::setScoreSink(std::function<void(const std::string&)> sink) {
    scoreSink() = std::move(sink);
}

std::string ZelvikfootballGameScene::scoreText(int score1, int score2) {
    return std::to_string(score1) + " : " + std::to_string(score2);
}

ZelvikfootballGameScene::ZelvikfootballGameScene(const __world& loaded, __world& running, const std::string& name)
    : GameScene(running, name), rules_(loaded, running) {
    rules_.setScoreHook([](int s1, int s2) {
        if (scoreSink()) scoreSink()(scoreText(s1, s2));
    });
}

// A training start creates the physics engine before the scene, so the engine
// bound here lives as long as the scene.
void ZelvikfootballGameScene::bindRules() {
    TrainingRules::Objects objects;
    objects.physics = physics; // may be null for a network client
    objects.mines = &mines();
    objects.spells = &spells();
    objects.intellect = &intellect();
    objects.force = &force();
    objects.wallsChanged = &table().wallsChanged;
    rules_.setObjects(objects);
    rules_.setFriction(appWindow.friction, appWindow.mu);
}

void ZelvikfootballGameScene::start() {
    bindRules();
    deselectDib();
    rules_.start();
    table().rebuildIfNeeded();
}

void ZelvikfootballGameScene::updateRules(float dt) {
    const TrainingRules::PassResult result = rules_.update(dt);
    if (result.over) {
        setState(ONLINE);
        return;
    }
    if (result.goal) table().rebuildIfNeeded();
}

MenuScene::MenuScene(const std::string& name) {
    loadResources(name);
    addObject(root(), &menu_);
}
