// The picture size that a BMP, JPEG or icon file's header asks for, read
// before any decoder allocates for it.
#pragma once

#include <cstddef>
#include <string>

// type is "BMP", "JPG", "ICO" or "CUR" (as SDL_image names them). Empty
// when every size the header gives is within limits::maxPictureSide and
// maxPixels; otherwise why not (also for a header too short or broken to tell).
std::string checkPictureHeader(const unsigned char* bytes, std::size_t size, const char* type,
                               long long maxPixels);
