/*
 * Plays the intro video and hands over to the main menu when the video ends, is missing, or Escape
 * is pressed.
 */
#include "game/screens/videomenuinterface.h"

#include "base/log.h"
#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "platform/keys.h"

VideoMenuInterface::VideoMenuInterface(App& app) : Screen(app) {
    build({&video}, "Data/interface/videomenu.txt");
    // After this, any loop count other than 0 is taken to mean the video has ended.
    video.setLoopCount(0);
}

void VideoMenuInterface::finish(const char* why) {
    // Only the first call logs, but every call releases the video and activates the main menu.
    if (!over)
        mainLog.write("Intro over after %.2f s: %s", static_cast<double>(playedSeconds), why);
    over = true;
    video.deleteVideo();
    if (app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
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
    // The base handler is not called; only Escape has an effect.
    if (key == VK_ESCAPE)
        finish("skipped by Escape");
}
