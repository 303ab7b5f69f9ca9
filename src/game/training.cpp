#include "game/training.h"

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "app/core/globals.h"
#include "app/core/log.h"
#include "audio/audio.h"
#include "game/GameInterface.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/platform.h"
#include "sim/Magic/Special.h"
#include "sim/physics.h"
#include "sim/world.h"

__world loadedWorld;
__world runningWorld;

namespace {
const char* const kFormPath = "Data/playgrounds/default.form";
const char* const kArrangementPath = "Data/arrangements/default.arr";

void collisionSound(const char* file) { playEffect(file); }

// The start-up camera stands in a corner of the world; a match begins with the
// whole table in view from behind the player's own goal.
void viewFromOwnEnd(const __table& table) {
    const float w = static_cast<float>(table.width);
    const float h = static_cast<float>(table.height);
    camera.setPosition(0.5f * w, -0.42f * h, 0.62f * h);
    camera.setDirection(0.0f, 0.9f * h, -0.62f * h);
    camera.setUp(0.0f, 0.0f, 1.0f);
    currentCamera = &camera;
}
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
    // An engine that cannot get its memory ends the program.
    Physics::setQuitHook([](int code) { postQuitMessage(code); });
    physics = new Physics(runningWorld, appWindow.restitution);
    physics->setSoundHook(collisionSound);

    delete menuScene;
    menuScene = nullptr;

    auto* scene = new ZelvikfootballGameScene(loadedWorld, runningWorld, "game");
    gameScene = scene;
    playerState.side = 1;
    scene->setState(GameScene::TRAINING);
    scene->start();

    viewFromOwnEnd(runningWorld.table);
    currentScene = scene;
    if (gameInterface) gameInterface->activate();
    return true;
}
