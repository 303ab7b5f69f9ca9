#include "game/screens/screens.h"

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

LoginMenuInterface& login(App& app) {
    if (!app.loginInterface)
        app.loginInterface = std::make_unique<LoginMenuInterface>(app);
    return *app.loginInterface;
}

MultiplayerMenuInterface& multiplayer(App& app) {
    if (!app.multiplayerInterface)
        app.multiplayerInterface = std::make_unique<MultiplayerMenuInterface>(app, app.network());
    return *app.multiplayerInterface;
}

OptionsMenuInterface& options(App& app) {
    if (!app.optionsInterface)
        app.optionsInterface = std::make_unique<OptionsMenuInterface>(app);
    return *app.optionsInterface;
}

HelpMenuInterface& help(App& app) {
    if (!app.helpInterface)
        app.helpInterface = std::make_unique<HelpMenuInterface>(app);
    return *app.helpInterface;
}

TrainingMenuInterface& training(App& app) {
    if (!app.trainingInterface)
        app.trainingInterface = std::make_unique<TrainingMenuInterface>(app);
    return *app.trainingInterface;
}

MapMenuInterface& mapMenu(App& app) {
    if (!app.mapInterface)
        app.mapInterface = std::make_unique<MapMenuInterface>(app, app.network());
    return *app.mapInterface;
}

GameInterface& game(App& app) {
    if (!app.gameInterface)
        app.gameInterface = std::make_unique<GameInterface>(app);
    if (!app.gameMenuInterface)
        app.gameMenuInterface = std::make_unique<GameMenuInterface>(app);
    return *app.gameInterface;
}

GameMenuInterface& pause(App& app) {
    game(app);
    return *app.gameMenuInterface;
}

void prepareNetworkPlay(App& app) {
    multiplayer(app);
    game(app);
}

RankingMenuInterface& ranking(App& app) {
    if (!app.rankingInterface)
        app.rankingInterface = std::make_unique<RankingMenuInterface>(app, app.network());
    return *app.rankingInterface;
}

HistoryMenuInterface& history(App& app) {
    if (!app.historyInterface)
        app.historyInterface = std::make_unique<HistoryMenuInterface>(app, app.network());
    return *app.historyInterface;
}

ReplaysMenuInterface& replays(App& app) {
    if (!app.replaysInterface)
        app.replaysInterface = std::make_unique<ReplaysMenuInterface>(app);
    return *app.replaysInterface;
}

ReplayInterface& replay(App& app) {
    // The viewer shows the score plate's match in the game scene: the in-game
    // display is built first, so that the scene's score goes to it.
    game(app);
    if (!app.replayInterface)
        app.replayInterface = std::make_unique<ReplayInterface>(app);
    return *app.replayInterface;
}

namespace {
std::string& startupReplay() {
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
    startupReplay().clear();
    std::string error;
    if (replay(app).openRecord(path, app.mainMenuInterface.get(), error))
        return true;
    if (app.mainMenuInterface)
        app.mainMenuInterface->activate();
    errorBox("Cannot play the replay %s:\n%s", path.c_str(), error.c_str());
    return true;
}

} // namespace screens
