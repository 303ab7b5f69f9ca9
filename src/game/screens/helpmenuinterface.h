// "How to play": the card of keys and mouse use, and Back.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ipanel.h"

class HelpMenuInterface : public Screen {
public:
    explicit HelpMenuInterface(App& app);
    void keyDown(int key) override;

    IPanel panel, card;
    IButton backButton;
};
