/*
 * Builds the login screen; the Login button starts network play with the typed name and password,
 * and Back returns to the main menu.
 */
#include "game/LoginMenuInterface.h"

#include "app/core/globals.h"
#include "game/MainMenuInterface.h"
#include "game/netgame.h"
#include "game/screens.h"

LoginMenuInterface::LoginMenuInterface() {
    registerCallback("LoginBtnOnClick", [this](Interface&) { connectAndLogin(); });
    registerCallback("BackBtnOnClick", [](Interface&) {
        if (mainMenuInterface) mainMenuInterface->activate();
    });
    build({&panel, &loginName, &password, &loginButton, &backButton}, "Data/interface/loginmenu.txt");
}

void LoginMenuInterface::connectAndLogin() {
    // screens::prepareNetworkPlay runs before the connection is started. The credentials are read
    // from the edit fields at the moment of the click.
    screens::prepareNetworkPlay();
    netplay::connectAndLogin(loginName.text(), password.text());
}
