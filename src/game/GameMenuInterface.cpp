/*
 * Builds the pause menu from its layout file, with Continue returning to the in-game screen and
 * Exit calling leaveMatch; Escape also resumes. Activating it locks the camera and clears the
 * selection before the screen takes over. leaveMatch either gives up a network match or goes back
 * to the menu scene and the main menu.
 */
#include "game/GameMenuInterface.h"

#include "app/core/globals.h"
#include "game/GameInterface.h"
#include "game/MainMenuInterface.h"
#include "game/gamescene.h"
#include "game/netgame.h"
#include "game/scenes.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/keys.h"

GameMenuInterface::GameMenuInterface() {
    registerCallback("ContinueBtnOnClick", [](Interface&) {
        if (gameInterface)
            gameInterface->activate();
    });
    registerCallback("ExitBtnOnClick", [](Interface&) { leaveMatch(); });
    build({&panel, &title, &continueButton, &exitButton}, "Data/interface/gamemenu.txt");
}

void GameMenuInterface::keyDown(int key) {
    // The base handling runs first, and then Escape switches back to the game screen.
    Interface::keyDown(key);
    if (key == VK_ESCAPE && gameInterface)
        gameInterface->activate();
}

void GameMenuInterface::activate() {
    if (gameScene) {
        // This is done before Screen::activate, so the scene has a fixed camera and nothing
        // selected while the menu is up.
        gameScene->cameraLocked = true;
        gameScene->deselectDib();
    }
    Screen::activate();
}

void leaveMatch() {
    // A network match is given up; the server's end brings us to the lobby.
    if (netplay::inMatch()) {
        netplay::capitulate();
        if (gameInterface)
            gameInterface->activate();
        return;
    }
    // In a local match, the scene becomes the menu backdrop before the main menu screen is made
    // current.
    scenes::showMenu();
    if (mainMenuInterface)
        mainMenuInterface->activate();
}
