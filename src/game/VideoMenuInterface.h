// The intro: plays its video once, then the main menu. Escape skips it.
#pragma once

#include "game/screen.h"
#include "gui/iobjects/IVideo.h"

class VideoMenuInterface : public Screen {
public:
    VideoMenuInterface();
    void keyDown(int key) override;
    void update(float dt) override;

    IVideo video;

private:
    void finish();
};
