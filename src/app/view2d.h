// Helpers the screens and the main loop share: the pixel-space drawing bracket
// and the frame counter.
#pragma once

// Pixel-space drawing: depth test off, projection and model-view saved, an
// orthographic projection with the origin at the top left of the client area.
void begin2D();
// Restores both matrices and turns depth testing back on.
void end2D();

// Counts frames and reports the count once more than a second has passed.
class FpsCounter {
public:
    // One frame at the tick count nowMs; returns the last report ("" before the first).
    const char* frame(unsigned nowMs);

private:
    int count_ = 0;
    float lastReport_ = 0.0f; // seconds
    char text_[16] = {};
};

// Frame counter of the main loop, read from the tick counter.
const char* getFPS();
