// The login screen: name, password, the lobby room (optional), connect.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ipanel.h"

class LoginMenuInterface : public Screen {
public:
    explicit LoginMenuInterface(App& app);
    void connectAndLogin();

    IPanel panel;
    IEdit loginName, password;
    // Empty: the room the server gives; "2" stands for "Room 2".
    IEdit room;
    IButton loginButton, backButton;
};
