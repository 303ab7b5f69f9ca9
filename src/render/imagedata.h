// A decoded image as the readers hand it to the texture uploader.
#pragma once

#include <vector>

struct ImageData {
    int bytesPerPixel = 0; // 3 (RGB) or 4 (RGBA)
    int width = 0;
    int height = 0;
    // height rows of width * bytesPerPixel bytes, tightly packed, in the order the
    // file stores its rows (a bottom-up TGA arrives bottom row first, a PNG top row first).
    std::vector<unsigned char> pixels;
};
