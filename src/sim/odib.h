// Data side of a piece on the table: the piece it shows and the display angle
// its drawing turns the number by. Drawing lives in render/graphic.
#pragma once

#include "sim/world.h"

class ODib {
public:
    explicit ODib(Piece& dib) : dib_(&dib) {}

    // Display angle += 20 degrees per second; back to 0 at 360.
    void update(float dt);

    Piece& dib() const { return *dib_; }
    float displayAngle() const { return displayAngle_; }

    // Models the drawing binds: the body, and the number by piece index (none,
    // i.e. null, for the ball).
    static const char* bodyModelName() { return "dib.fp5"; }
    const char* numberModelName() const;

private:
    Piece* dib_;
    float displayAngle_ = 0.0f;
};
