#include "game/screens.h"

#include "app/core/globals.h"
#include "game/GameInterface.h"
#include "game/GameMenuInterface.h"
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
