#include "game/screens/loginmenuinterface.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "app/core/settingsfile.h"
#include "app/core/settingsform.h"
#include "base/log.h"
#include "game/app.h"
#include "game/netgame/netgame.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/screens.h"

namespace {
// The name goes into config.ini so that the next start offers it. A name the
// file cannot hold, or a file that cannot be written, only costs the memory.
void rememberLogin(const std::string& name) {
    if (name == appWindow.lastLogin || !checkSettingValue("lastLogin", name).empty())
        return;
    appWindow.lastLogin = name;
    std::string error;
    if (!saveForm(settingsFileName, {{"lastLogin", name}}, error))
        mainLog.writeWarning("%s, line %i\nThe login name is not remembered: %s", __FILE__, __LINE__,
                             error.c_str());
}
} // namespace

LoginMenuInterface::LoginMenuInterface(App& app) : Screen(app) {
    registerCallback("LoginBtnOnClick", [this](Interface&) { connectAndLogin(); });
    registerCallback("BackBtnOnClick", [this](Interface&) {
        if (app_.mainMenuInterface)
            app_.mainMenuInterface->activate();
    });
    build({&panel, &loginName, &password, &room, &loginButton, &backButton}, "Data/interface/loginmenu.txt");
    loginName.setText(appWindow.lastLogin);
}

void LoginMenuInterface::connectAndLogin() {
    rememberLogin(loginName.text());
    screens::prepareNetworkPlay(app_);
    app_.network().connectAndLogin(loginName.text(), password.text(), room.text());
}
