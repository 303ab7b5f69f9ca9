#include "game/LoginMenuInterface.h"

#include "app/core/appwindow.h"
#include "app/core/log.h"
#include "game/MainMenuInterface.h"
#include "app/core/globals.h"
#include "platform/tcpconnect.h"

LoginMenuInterface::LoginMenuInterface() {
    registerCallback("LoginBtnOnClick", [this](Interface&) { connectAndLogin(); });
    registerCallback("BackBtnOnClick", [](Interface&) {
        if (mainMenuInterface) mainMenuInterface->activate();
    });
    build({&panel, &loginName, &password, &loginButton, &backButton}, "Data/interface/loginmenu.txt");
}

void LoginMenuInterface::connectAndLogin() {
    std::string error;
    if (!probeServer(appWindow.serverAddr, appWindow.serverPort, 3000, error)) {
        mainLog.writeWarning("Game server %s:%s: %s", appWindow.serverAddr.c_str(), appWindow.serverPort.c_str(),
                             error.c_str());
        errorBox("Can't connect to the server");
        return;
    }
    // The server answered, but this build has no lobby protocol to log in with.
    errorBox("The game server %s:%s answered, but network play is not available in this version.",
             appWindow.serverAddr.c_str(), appWindow.serverPort.c_str());
}
