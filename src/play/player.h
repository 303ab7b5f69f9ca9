// A player the lobby knows, the local one included.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct Player {
    uint32_t id = 0xFFFFFFFFu; // the local record has all bits set until filled
    std::string name;
    std::array<uint32_t, 4> values{}; // played, won, lost, drawn (local record only)
    // Its rating, when the server told it (ratings extension).
    bool rated = false;
    double rating = 0.0, deviation = 0.0;
};
