#include "game/VideoMenuInterface.h"

#include "app/core/globals.h"
#include "game/MainMenuInterface.h"
#include "platform/keys.h"

VideoMenuInterface::VideoMenuInterface() {
    build({&video}, "Data/interface/videomenu.txt");
    video.setLoopCount(0);
}

void VideoMenuInterface::finish() {
    video.deleteVideo();
    if (mainMenuInterface) mainMenuInterface->activate();
}

void VideoMenuInterface::update(float dt) {
    Interface::update(dt);
    if (video.hasVideo() && video.loopCount() == 0) return;
    finish();
}

void VideoMenuInterface::keyDown(int key) {
    if (key == VK_ESCAPE) finish();
}
