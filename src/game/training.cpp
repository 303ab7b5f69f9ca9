#include "game/training.h"

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "app/core/globals.h"
#include "audio/audio.h"
#include "base/log.h"
#include "game/GameInterface.h"
#include "game/scenes.h"
#include "game/screens.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/platform.h"
#include "sim/Magic/Special.h"
#include "sim/fieldcatalog.h"
#include "sim/match.h"
#include "sim/world.h"

#include <cassert>
#include <memory>

namespace {
std::unique_ptr<Match> g_match;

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

Match* trainingMatch() {
    return g_match.get();
}

const __world& loadedWorld() {
    assert(g_match);
    return g_match->kickOff();
}

__world& runningWorld() {
    assert(g_match);
    return g_match->world();
}

bool startTraining(const std::string& formPath, const std::string& arrangementPath) {
    // Read into a scratch world so that a bad file leaves the last good one alone.
    __world fresh;
    if (!fresh.loadForm(formPath.c_str())) {
        errorBox("%s, line %i\nError on loading table: %s", __FILE__, __LINE__, formPath.c_str());
        return false;
    }
    if (!fresh.loadArrangement(arrangementPath.c_str())) {
        errorBox("%s, line %i\nError on loading dibs: %s", __FILE__, __LINE__, arrangementPath.c_str());
        return false;
    }
    centreOnField(fresh);

    // The old scene refers to the old match: drop it first.
    scenes::dropMatch();
    g_match.reset();

    // An engine that cannot get its memory ends the program.
    Physics::setQuitHook([](int code) { postQuitMessage(code); });
    Match::Setup setup;
    setup.kind = Match::Kind::training;
    setup.restitution = appWindow.restitution;
    setup.friction = appWindow.friction;
    setup.mu = appWindow.mu;
    g_match = std::make_unique<Match>(fresh, setup);

    // The display first: it shows the score that the starting match reports.
    GameInterface& display = screens::game();
    ZelvikfootballGameScene& scene = scenes::showMatch(*g_match);
    playerState.side = 1;
    scene.setState(GameScene::TRAINING);
    scene.start();

    viewFromOwnEnd(g_match->world().table);
    display.activate();
    // The first match of the run tells a new player how to kick.
    static bool firstMatch = true;
    display.showHint(firstMatch);
    firstMatch = false;
    return true;
}
