#include "game/screens/gamemenuinterface.h"

#include "game/app.h"
#include "game/gamescene.h"
#include "game/netgame/netgame.h"
#include "game/screens/gameinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/keys.h"

GameMenuInterface::GameMenuInterface() {
    registerCallback("ContinueBtnOnClick", [](Interface&) {
        if (app().gameInterface)
            app().gameInterface->activate();
    });
    registerCallback("ExitBtnOnClick", [](Interface&) { leaveMatch(); });
    build({&panel, &title, &continueButton, &exitButton}, "Data/interface/gamemenu.txt");
}

void GameMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE && app().gameInterface)
        app().gameInterface->activate();
}

void GameMenuInterface::activate() {
    if (app().gameScene) {
        app().gameScene->cameraLocked = true;
        app().gameScene->deselectDib();
    }
    Screen::activate();
}

void leaveMatch() {
    // A network match is given up; the server's end brings us to the lobby.
    if (app().network().inMatch()) {
        app().network().capitulate();
        if (app().gameInterface)
            app().gameInterface->activate();
        return;
    }
    app().showMenu();
    if (app().mainMenuInterface)
        app().mainMenuInterface->activate();
}
