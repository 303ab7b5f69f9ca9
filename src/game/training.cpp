#include "game/training.h"

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "audio/audio.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/screens.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/platform.h"
#include "sim/fieldcatalog.h"
#include "sim/intellect.h"
#include "sim/match.h"
#include "sim/spells/special.h"
#include "sim/world.h"

#include <cassert>
#include <memory>

namespace {

// The start-up camera stands in a corner of the world; a match begins with the
// whole table in view from behind the player's own goal.
void viewFromOwnEnd(const Table& table) {
    const float w = static_cast<float>(table.width);
    const float h = static_cast<float>(table.height);
    camera.setPosition(0.5f * w, -0.42f * h, 0.62f * h);
    camera.setDirection(0.0f, 0.9f * h, -0.62f * h);
    camera.setUp(0.0f, 0.0f, 1.0f);
    currentCamera = &camera;
}
} // namespace

const World& loadedWorld(App& app) {
    assert(app.trainingMatch());
    return app.trainingMatch()->kickOff();
}

World& runningWorld(App& app) {
    assert(app.trainingMatch());
    return app.trainingMatch()->world();
}

bool startTraining(App& app, const std::string& formPath, const std::string& arrangementPath) {
    // Read into a scratch world so that a bad file leaves the last good one alone.
    World fresh;
    if (!fresh.loadForm(formPath.c_str())) {
        errorBox("%s, line %i\nError on loading table: %s", __FILE__, __LINE__, formPath.c_str());
        return false;
    }
    if (!fresh.loadArrangement(arrangementPath.c_str())) {
        errorBox("%s, line %i\nError on loading dibs: %s", __FILE__, __LINE__, arrangementPath.c_str());
        return false;
    }
    centreOnField(fresh);

    // An engine that cannot get its memory ends the program.
    Physics::setQuitHook([](int code) { postQuitMessage(code); });
    Match::Setup setup;
    setup.kind = Match::Kind::training;
    setup.restitution = appWindow.restitution;
    setup.friction = appWindow.friction;
    setup.mu = appWindow.mu;
    // The defaults stand for a tuning file that is missing or lacks a key.
    loadIntellectTuning(defaultIntellectPath, setup.intellect);
    Match& match = app.startTrainingMatch(fresh, setup);

    // The display first: it shows the score that the starting match reports.
    GameInterface& display = screens::game(app);
    // A new match: its player is on side 1.
    ZelvikfootballGameScene& scene = app.showMatch(match);
    scene.setState(GameScene::TRAINING);
    scene.start();

    viewFromOwnEnd(match.world().table);
    display.activate();
    // The first match of the run tells a new player how to kick.
    static bool firstMatch = true;
    display.showHint(firstMatch);
    firstMatch = false;
    return true;
}
