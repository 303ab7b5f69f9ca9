// The login screen: name, password, connect.
#pragma once

#include "game/screen.h"
#include "gui/iobjects/IButton.h"
#include "gui/iobjects/IEdit.h"
#include "gui/iobjects/IPanel.h"

class LoginMenuInterface : public Screen {
public:
    LoginMenuInterface();
    void connectAndLogin();

    IPanel panel;
    IEdit loginName, password;
    IButton loginButton, backButton;
};
