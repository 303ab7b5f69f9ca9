/*
 * Builds each long-lived screen into its app slot through built() at the first request, then
 * returns that same object on every later call. Screens that talk to the server also get
 * app.network() when they are constructed. game() builds the in-game display and its pause screen
 * as a pair, and replay() builds them before the viewer. A start-up replay path waits in a
 * function-local static until openReplayAtStart() uses it up.
 */
#include "game/screens/screens.h"

#include <memory>
#include <utility>

#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/helpmenuinterface.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/mapmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/optionsmenuinterface.h"
#include "game/screens/rankingmenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/replaysmenuinterface.h"
#include "game/screens/trainingmenuinterface.h"

namespace screens {

namespace {
// The screen in its slot of the app, built there at the first call.
template <class S, class... Args> S& built(std::unique_ptr<S>& slot, Args&&... args) {
    // The arguments count only at the first call; once the slot holds a screen they are ignored.
    if (!slot)
        slot = std::make_unique<S>(std::forward<Args>(args)...);
    return *slot;
}
} // namespace

LoginMenuInterface& login(App& app) {
    return built(app.loginInterface, app);
}

MultiplayerMenuInterface& multiplayer(App& app) {
    return built(app.multiplayerInterface, app, app.network());
}

OptionsMenuInterface& options(App& app) {
    return built(app.optionsInterface, app);
}

HelpMenuInterface& help(App& app) {
    return built(app.helpInterface, app);
}

TrainingMenuInterface& training(App& app) {
    return built(app.trainingInterface, app);
}

MapMenuInterface& mapMenu(App& app) {
    return built(app.mapInterface, app, app.network());
}

GameInterface& game(App& app) {
    GameInterface& display = built(app.gameInterface, app);
    built(app.gameMenuInterface, app);
    return display;
}

GameMenuInterface& pause(App& app) {
    // Makes sure gameMenuInterface exists before it is dereferenced.
    game(app);
    return *app.gameMenuInterface;
}

void prepareNetworkPlay(App& app) {
    multiplayer(app);
    game(app);
}

RankingMenuInterface& ranking(App& app) {
    return built(app.rankingInterface, app, app.network());
}

HistoryMenuInterface& history(App& app) {
    return built(app.historyInterface, app, app.network());
}

ReplaysMenuInterface& replays(App& app) {
    return built(app.replaysInterface, app);
}

ReplayInterface& replay(App& app) {
    // The viewer shows the score plate's match in the game scene: the in-game
    // display is built first, so that the scene's score goes to it.
    game(app);
    return built(app.replayInterface, app);
}

namespace {
std::string& startupReplay() {
    // A function-local static, so it exists before any caller sets it, whatever the order of
    // initialisation.
    static std::string path;
    return path;
}
} // namespace

void replayAtStart(const std::string& path) {
    startupReplay() = path;
}

bool openReplayAtStart(App& app) {
    if (startupReplay().empty())
        return false;
    const std::string path = startupReplay();
    // Cleared before opening, so a second call returns false even when this open fails.
    startupReplay().clear();
    std::string error;
    if (replay(app).openRecord(path, app.mainMenuInterface.get(), error))
        return true;
    // On failure the main menu is activated before the error box, and true is still returned
    // because a path was given.
    if (app.mainMenuInterface)
        app.mainMenuInterface->activate();
    errorBox("Cannot play the replay %s:\n%s", path.c_str(), error.c_str());
    return true;
}

} // namespace screens
