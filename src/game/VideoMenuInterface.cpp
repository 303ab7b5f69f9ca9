/*
 * Plays the intro video once and hands over to the main menu when the video is missing, has played
 * through, or Escape is pressed; finish logs the reason only the first time.
 */
#include "game/VideoMenuInterface.h"

#include "app/core/globals.h"
#include "base/log.h"
#include "game/MainMenuInterface.h"
#include "platform/keys.h"

VideoMenuInterface::VideoMenuInterface() {
    build({&video}, "Data/interface/videomenu.txt");
    // The loop count starts at 0, so any later nonzero value means the video reached its end.
    video.setLoopCount(0);
}

void VideoMenuInterface::finish(const char* why) {
    if (!over)
        mainLog.write("Intro over after %.2f s: %s", static_cast<double>(playedSeconds), why);
    over = true;
    // The video is deleted, so a later update finds none and calls finish again, which then only
    // reactivates the main menu.
    video.deleteVideo();
    if (mainMenuInterface)
        mainMenuInterface->activate();
}

void VideoMenuInterface::update(float dt) {
    Interface::update(dt);
    playedSeconds += dt;
    if (!video.hasVideo())
        finish("no video");
    else if (video.loopCount() != 0)
        finish("the video has ended");
}

void VideoMenuInterface::keyDown(int key) {
    // The base key handling is not called, so every key other than Escape is ignored.
    if (key == VK_ESCAPE)
        finish("skipped by Escape");
}
