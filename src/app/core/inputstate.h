// Keyboard and mouse state, written only by the window procedure.
#pragma once

#include <cstdint>

struct InputState {
    unsigned char keys[256] = {}; // 1 while the key with that virtual-key code is held
    std::int32_t mouseX = 0;      // last mouse position in client pixels
    std::int32_t mouseY = 0;
    bool leftButton = false;
    bool rightButton = false;
};

extern InputState inputState;
