// The login screen: name, password, the lobby room (optional), connect.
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
    // Empty: the room the server gives; "2" stands for "Room 2".
    IEdit room;
    IButton loginButton, backButton;
};
