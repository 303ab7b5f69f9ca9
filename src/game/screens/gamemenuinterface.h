// The pause menu of a match: continue or leave.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

class GameMenuInterface : public Screen {
public:
    explicit GameMenuInterface(App& app);
    void keyDown(int key) override;
    void activate() override;

    IPanel panel;
    ILabel title;
    IButton continueButton, exitButton;
};

// Ends the match and returns to the main menu over a fresh menu scene.
void leaveMatch(App& app);
