// Reader for uncompressed and run-length-encoded true-colour TGA files.
#pragma once

#include "render/imagedata.h"

#include <optional>

// Pixels as RGB or RGBA. 32-bit pixels with an alpha below 255 get gray colour
// bytes (255 - A in uncompressed files, A in run-length-encoded ones); 16-bit
// pixels become RGB. No image for other depths, truncated or inconsistent files.
std::optional<ImageData> loadTGA(const char* path);
// The mask reading: colour bytes of 32-bit uncompressed pixels become the
// inverted alpha (255 - A) as gray; run-length-encoded pixels are only swapped
// to RGB.
std::optional<ImageData> loadMaskTGA(const char* path);
