/*
 * Switches GL between the 3D projection and a pixel overlay, and counts frames for the FPS line;
 * begin2D and end2D must pair, since both matrices pushed here are popped there.
 */
#include "app/view2d.h"

#include "app/core/appwindow.h"
#include "platform/clock.h"

#include <GL/gl.h>

#include <cstdio>

void begin2D() {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, appWindow.width, appWindow.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void end2D() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}

// For example, 70 frames ending at 1.2 s after a report at 0.1 s set the text to "70" and restart
// the count.
const char* FpsCounter::frame(unsigned nowMs) {
    ++count_;
    float now = static_cast<float>(nowMs) * 0.001f;
    if (now - lastReport_ > 1.0f) {
        std::snprintf(text_, sizeof text_, "%d", count_);
        count_ = 0;
        lastReport_ = now;
    }
    return text_;
}

const char* getFPS() {
    static FpsCounter counter;
    return counter.frame(getTickCount());
}
