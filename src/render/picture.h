// BMP, JPEG and icon files through SDL2_image (GIF is refused), sized and ordered as the
// picture loader of the game always did: each side becomes the nearest power of
// two (capped by the maximum texture size) and rows run bottom to top as RGBA.
#pragma once

#include "base/limits.h"
#include "render/imagedata.h"

#include <optional>
#include <string>

// The texture side for an image side in pixels (96 dots per inch).
int pictureTextureSide(int side, int maxTextureSize);
// Decodes and stretches the picture; on failure error holds the decoder's text.
// A header that asks for more than maxPixels (or a side above
// limits::maxPictureSide) is refused before anything is decoded.
std::optional<ImageData> decodePicture(const char* path, int maxTextureSize, std::string* error = nullptr,
                                       long long maxPixels = limits::maxPicturePixels);
// Loads and uploads by mode; the error box and 0 on failure.
unsigned int loadPictureTexture(const char* path, int mode);
