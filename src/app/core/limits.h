// The caps that bound what an input file or packet can make the program hold.
// Every loader checks its input against these before it allocates; files that
// players swap and download cannot ask for more.
#pragma once

#include <cstddef>

namespace limits {

// Sound: a whole decoded sound (about three minutes of 44.1 kHz stereo) and the
// sample rates OpenAL is handed.
constexpr std::size_t maxSoundBytes = 32u << 20;
constexpr long maxSoundRate = 384000;
// A WAV file is read whole before it is checked.
constexpr std::size_t maxWavFileBytes = 64u << 20;

// Interface description files: coordinates (Left, Top, Width, Height, CenterX,
// CenterY, outline points) in design pixels. Far beyond any screen, and small
// enough that scaling to any window size stays inside int.
constexpr int maxInterfaceCoordinate = 100000;

// Pictures (BMP, JPEG, GIF, icons): the sizes their headers may ask for, and
// the largest file read. Larger pictures would be shrunk to the texture size
// anyway.
constexpr long long maxPictureSide = 8192;
constexpr long long maxPicturePixels = 16ll << 20;
constexpr std::size_t maxPictureFileBytes = 64u << 20;

} // namespace limits
