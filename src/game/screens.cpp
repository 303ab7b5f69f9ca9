#include "game/screens.h"

#include "app/core/globals.h"
#include "game/GameInterface.h"
#include "game/GameMenuInterface.h"
#include "game/HelpMenuInterface.h"
#include "game/OptionsMenuInterface.h"
#include "game/TrainingMenuInterface.h"
#include "game/LoginMenuInterface.h"
#include "game/MultiplayerMenuInterface.h"

namespace screens {

LoginMenuInterface& login() {
    if (!loginInterface) loginInterface = new LoginMenuInterface();
    return *loginInterface;
}

MultiplayerMenuInterface& multiplayer() {
    if (!multiplayerInterface) multiplayerInterface = new MultiplayerMenuInterface();
    return *multiplayerInterface;
}

OptionsMenuInterface& options() {
    static OptionsMenuInterface* screen = nullptr;
    if (!screen) screen = new OptionsMenuInterface();
    return *screen;
}

HelpMenuInterface& help() {
    static HelpMenuInterface* screen = nullptr;
    if (!screen) screen = new HelpMenuInterface();
    return *screen;
}

TrainingMenuInterface& training() {
    static TrainingMenuInterface* screen = nullptr;
    if (!screen) screen = new TrainingMenuInterface();
    return *screen;
}

GameInterface& game() {
    if (!gameInterface) gameInterface = new GameInterface();
    if (!gameMenuInterface) gameMenuInterface = new GameMenuInterface();
    return *gameInterface;
}

GameMenuInterface& pause() {
    game();
    return *gameMenuInterface;
}

void prepareNetworkPlay() {
    multiplayer();
    game();
}

} // namespace screens
