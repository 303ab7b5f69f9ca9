// The loading screen: builds the other screens, sound, cursors and the menu
// scene one step per pass behind a progress bar, then fades to the intro.
#pragma once

#include "game/screen.h"
#include "gui/iobjects/IPanel.h"

class LoadingMenuInterface : public Screen {
public:
    LoadingMenuInterface();
    void update(float dt) override;

    IPanel barFull, barEmpty, strip;

    int step = 0;
    float percent = 0;
    float fadeTime = 2.5f;

    static const float percentTable[9];
};

// Creates the loading screen and makes it current (the program's first screen).
void createLoadingScreen();
