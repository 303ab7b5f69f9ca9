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

LoginMenuInterface& login() {
    if (!app().loginInterface)
        app().loginInterface = new LoginMenuInterface(app());
    return *app().loginInterface;
}

MultiplayerMenuInterface& multiplayer() {
    if (!app().multiplayerInterface)
        app().multiplayerInterface = new MultiplayerMenuInterface(app(), app().network());
    return *app().multiplayerInterface;
}

OptionsMenuInterface& options() {
    static OptionsMenuInterface* screen = nullptr;
    if (!screen)
        screen = new OptionsMenuInterface(app());
    return *screen;
}

HelpMenuInterface& help() {
    static HelpMenuInterface* screen = nullptr;
    if (!screen)
        screen = new HelpMenuInterface(app());
    return *screen;
}

TrainingMenuInterface& training() {
    static TrainingMenuInterface* screen = nullptr;
    if (!screen)
        screen = new TrainingMenuInterface(app());
    return *screen;
}

MapMenuInterface& mapMenu() {
    static MapMenuInterface* screen = nullptr;
    if (!screen)
        screen = new MapMenuInterface(app(), app().network());
    return *screen;
}

GameInterface& game() {
    if (!app().gameInterface)
        app().gameInterface = new GameInterface(app());
    if (!app().gameMenuInterface)
        app().gameMenuInterface = new GameMenuInterface(app());
    return *app().gameInterface;
}

GameMenuInterface& pause() {
    game();
    return *app().gameMenuInterface;
}

void prepareNetworkPlay() {
    multiplayer();
    game();
}

RankingMenuInterface& ranking() {
    static RankingMenuInterface* screen = new RankingMenuInterface(app(), app().network());
    return *screen;
}

HistoryMenuInterface& history() {
    static HistoryMenuInterface* screen = new HistoryMenuInterface(app(), app().network());
    return *screen;
}

ReplaysMenuInterface& replays() {
    static ReplaysMenuInterface* screen = new ReplaysMenuInterface(app());
    return *screen;
}

ReplayInterface& replay() {
    // The viewer shows the score plate's match in the game scene: the in-game
    // display is built first, so that the scene's score goes to it.
    game();
    static ReplayInterface* screen = new ReplayInterface(app());
    return *screen;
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

bool openReplayAtStart() {
    if (startupReplay().empty())
        return false;
    const std::string path = startupReplay();
    startupReplay().clear();
    std::string error;
    if (replay().openRecord(path, app().mainMenuInterface, error))
        return true;
    if (app().mainMenuInterface)
        app().mainMenuInterface->activate();
    errorBox("Cannot play the replay %s:\n%s", path.c_str(), error.c_str());
    return true;
}

} // namespace screens
