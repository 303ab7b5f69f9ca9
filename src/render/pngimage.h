// PNG reader (libpng): always 8 bits a channel, RGB or RGBA.
#pragma once

#include "render/imagedata.h"

#include <optional>

// Palettes and gray images are expanded to RGB, a transparency chunk to alpha; a
// background chunk composites the alpha away; a gamma chunk is corrected for a
// screen gamma of 2.2. No image on any libpng error.
std::optional<ImageData> loadPNG(const char* path);
