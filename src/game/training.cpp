#include "game/training.h"

#include "app/core/appwindow.h"
#include "app/core/globals.h"
#include "app/core/log.h"
#include "audio/audio.h"
#include "game/GameInterface.h"
#include "game/zelvikfootballgamescene.h"
#include "sim/Magic/Special.h"
#include "sim/physics.h"
#include "sim/world.h"

__world loadedWorld;
__world runningWorld;

namespace {
const char* const kFormPath = "Data/playgrounds/default.form";
const char* const kArrangementPath = "Data/arrangements/default.arr";

void collisionSound(const char* file) { playEffect(file); }
} // namespace

bool startTraining() {
    // Read into a scratch world so that a bad file leaves the last good one alone.
    __world fresh;
    if (!fresh.loadForm(kFormPath)) {
        errorBox("%s, line %i\nError on loading table: Data/playgrounds/default.form", __FILE__, __LINE__);
        return false;
    }
    if (!fresh.loadArrangement(kArrangementPath)) {
        errorBox("%s, line %i\nError on loading dibs: Data/arrangements/default.arr", __FILE__, __LINE__);
        return false;
    }

    // The old scene refers to the old engine and worlds: drop it first.
    currentScene = nullptr;
    delete gameScene;
    gameScene = nullptr;
    delete physics; // the engine of an earlier training match
    physics = nullptr;

    loadedWorld = fresh;
    runningWorld = loadedWorld;
    physics = new Physics(runningWorld, appWindow.restitution);
    physics->setSoundHook(collisionSound);

    delete menuScene;
    menuScene = nullptr;

    auto* scene = new ZelvikfootballGameScene(loadedWorld, runningWorld, "game");
    gameScene = scene;
    playerState.side = 1;
    scene->setState(GameScene::TRAINING);
    scene->start();

    currentScene = scene;
    if (gameInterface) gameInterface->activate();
    return true;
}
