// "How to play": the card of keys and mouse use, and Back.
#pragma once

#include "game/screen.h"
#include "gui/iobjects/IButton.h"
#include "gui/iobjects/IPanel.h"

class HelpMenuInterface : public Screen {
public:
    HelpMenuInterface();
    void keyDown(int key) override;

    IPanel panel, card;
    IButton backButton;
};
