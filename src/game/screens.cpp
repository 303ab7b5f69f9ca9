/*
 * Builds each long-lived screen the first time it is asked for and returns that same object on
 * every later call. Login, multiplayer, the game display and its pause menu are kept in shared
 * pointers that other code also reads. Options, help, training and the map menu are kept in
 * pointers local to their function. Ranking, history and replays are created by a static
 * initializer. game() always builds the display and the pause menu together, and pause() and
 * replay() go through it first. A start-up replay path set by replayAtStart is used up once by
 * openReplayAtStart.
 */
#include "game/screens.h"

#include "app/core/globals.h"
#include "base/log.h"
#include "game/GameInterface.h"
#include "game/GameMenuInterface.h"
#include "game/HelpMenuInterface.h"
#include "game/HistoryMenuInterface.h"
#include "game/LoginMenuInterface.h"
#include "game/MainMenuInterface.h"
#include "game/MapMenuInterface.h"
#include "game/MultiplayerMenuInterface.h"
#include "game/OptionsMenuInterface.h"
#include "game/RankingMenuInterface.h"
#include "game/ReplayInterface.h"
#include "game/ReplaysMenuInterface.h"
#include "game/TrainingMenuInterface.h"

namespace screens {

LoginMenuInterface& login() {
    if (!loginInterface)
        loginInterface = new LoginMenuInterface();
    return *loginInterface;
}

MultiplayerMenuInterface& multiplayer() {
    if (!multiplayerInterface)
        multiplayerInterface = new MultiplayerMenuInterface();
    return *multiplayerInterface;
}

OptionsMenuInterface& options() {
    // The pointer is visible only inside this function, so nothing else can reset it; the screen
    // lives until the program ends.
    static OptionsMenuInterface* screen = nullptr;
    if (!screen)
        screen = new OptionsMenuInterface();
    return *screen;
}

HelpMenuInterface& help() {
    static HelpMenuInterface* screen = nullptr;
    if (!screen)
        screen = new HelpMenuInterface();
    return *screen;
}

TrainingMenuInterface& training() {
    static TrainingMenuInterface* screen = nullptr;
    if (!screen)
        screen = new TrainingMenuInterface();
    return *screen;
}

MapMenuInterface& mapMenu() {
    static MapMenuInterface* screen = nullptr;
    if (!screen)
        screen = new MapMenuInterface();
    return *screen;
}

GameInterface& game() {
    if (!gameInterface)
        gameInterface = new GameInterface();
    // The pause menu is built together with the display, so pause() can rely on gameMenuInterface
    // being set after one game() call.
    if (!gameMenuInterface)
        gameMenuInterface = new GameMenuInterface();
    return *gameInterface;
}

GameMenuInterface& pause() {
    // game() guarantees that gameMenuInterface is non-null before it is dereferenced.
    game();
    return *gameMenuInterface;
}

void prepareNetworkPlay() {
    multiplayer();
    game();
}

RankingMenuInterface& ranking() {
    // A static initializer runs only on the first call, so the screen is created once with no null
    // check.
    static RankingMenuInterface* screen = new RankingMenuInterface();
    return *screen;
}

HistoryMenuInterface& history() {
    static HistoryMenuInterface* screen = new HistoryMenuInterface();
    return *screen;
}

ReplaysMenuInterface& replays() {
    static ReplaysMenuInterface* screen = new ReplaysMenuInterface();
    return *screen;
}

ReplayInterface& replay() {
    // The viewer shows the score plate's match in the game scene: the in-game
    // display is built first, so that the scene's score goes to it.
    game();
    static ReplayInterface* screen = new ReplayInterface();
    return *screen;
}

namespace {
// The path is a function-local static, so it exists before any caller sets it, and it starts
// empty.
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
    // The path is copied and the stored value cleared before opening, so a second call returns
    // false even if opening fails.
    const std::string path = startupReplay();
    startupReplay().clear();
    std::string error;
    if (replay().openRecord(path, mainMenuInterface, error))
        return true;
    if (mainMenuInterface)
        mainMenuInterface->activate();
    errorBox("Cannot play the replay %s:\n%s", path.c_str(), error.c_str());
    // True means a replay was attempted, whether it opened or not: the caller then skips the
    // intro. False only when no path was set.
    return true;
}

} // namespace screens
