/*
 * Runs the pause menu of a match. Continue or Escape reactivate the game display. Activating the
 * menu locks the camera and clears the selection, which the display's own activate undoes. Exit
 * goes through leaveMatch: in a network match it gives up and stays on the display, otherwise it
 * shows the menu scene and returns to the main menu.
 */
#include "game/screens/gamemenuinterface.h"

#include "game/app.h"
#include "game/gamescene.h"
#include "game/netgame/netgame.h"
#include "game/screens/gameinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/keys.h"

GameMenuInterface::GameMenuInterface(App& app) : Screen(app) {
    registerCallback("ContinueBtnOnClick", [this](Interface&) {
        if (app_.gameInterface)
            app_.gameInterface->activate();
    });
    registerCallback("ExitBtnOnClick", [this](Interface&) { leaveMatch(app_); });
    build({&panel, &title, &continueButton, &exitButton}, "Data/interface/gamemenu.txt");
}

void GameMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE && app_.gameInterface)
        app_.gameInterface->activate();
}

void GameMenuInterface::activate() {
    if (app_.gameScene) {
        app_.gameScene->cameraLocked = true;
        app_.gameScene->deselectDib();
    }
    Screen::activate();
}

void leaveMatch(App& app) {
    // A network match is given up; the server's end brings us to the lobby.
    if (app.network().inMatch()) {
        // The display comes back at once; the pause menu does not stay open while the server ends
        // the match.
        app.network().capitulate();
        if (app.gameInterface)
            app.gameInterface->activate();
        return;
    }
    // showMenu runs before the main menu is activated, so the menu opens over the menu scene.
    app.showMenu();
    if (app.mainMenuInterface)
        app.mainMenuInterface->activate();
}
