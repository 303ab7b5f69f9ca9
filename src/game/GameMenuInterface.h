// The pause menu of a match: continue or leave.
#pragma once

#include "game/screen.h"
#include "gui/iobjects/IButton.h"
#include "gui/iobjects/ILabel.h"
#include "gui/iobjects/IPanel.h"

class GameMenuInterface : public Screen {
public:
    GameMenuInterface();
    void keyDown(int key) override;
    void activate() override;

    IPanel panel;
    ILabel title;
    IButton continueButton, exitButton;
};

// Ends the match and returns to the main menu over a fresh menu scene.
void leaveMatch();
