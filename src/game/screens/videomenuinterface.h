// The intro: plays its video once, then the main menu. Escape skips it.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ivideo.h"

class VideoMenuInterface : public Screen {
public:
    explicit VideoMenuInterface(App& app);
    void keyDown(int key) override;
    void update(float dt) override;

    IVideo video;

private:
    // why: said in the log, so that an intro that ends early tells how.
    void finish(const char* why);

    float playedSeconds = 0;
    bool over = false;
};
