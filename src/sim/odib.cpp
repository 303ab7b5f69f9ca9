/*
 * Keeps a piece's drawing state: turns its display angle with time and picks the number model by
 * the piece's index.
 */
#include "sim/odib.h"

void ODib::update(float dt) {
    displayAngle_ += 20.0f * dt;
    if (displayAngle_ >= 360.0f)
        displayAngle_ = 0.0f;
}

const char* ODib::numberModelName() const {
    // Indexes i and i + 5 share a model; any other index, the ball's 10 among them, gets null.
    switch (dib_->index) {
    case 0:
    case 5:
        return "1.fp5";
    case 1:
    case 6:
        return "2.fp5";
    case 2:
    case 7:
        return "3.fp5";
    case 3:
    case 8:
        return "4.fp5";
    case 4:
    case 9:
        return "5.fp5";
    default:
        return nullptr;
    }
}
