// The loading screen: builds the main menu, sound, cursors and the menu scene
// one step per pass behind a progress bar, has the video module loaded on
// another thread, then fades to the intro, which it builds then.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ipanel.h"

class LoadingMenuInterface : public Screen {
public:
    explicit LoadingMenuInterface(App& app);
    void update(float dt) override;

    IPanel barFull, barEmpty, strip;

    int step = 0;
    float percent = 0;
    float fadeTime = 2.5f;

    static const float percentTable[9];
};

// Creates the loading screen and makes it current (the program's first screen).
void createLoadingScreen(App& app);
