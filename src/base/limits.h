// The caps that bound what an input file or packet can make the program hold.
// Every loader checks its input against these before it allocates; files that
// players swap and download cannot ask for more.
#pragma once

#include <cstddef>

namespace limits {

// config.ini: the longest line kept (the rest is dropped) and where reading
// stops, so that a device or a runaway file cannot hang the start.
constexpr std::size_t maxSettingsLine = 511;
constexpr std::size_t maxSettingsFile = 16u << 20;

// Scene description files: names and values are cut at this many characters.
constexpr std::size_t maxSceneText = 511;

// Interface description files: a word read at once, a property line (the rest
// is dropped) and a quoted text.
constexpr std::size_t maxInterfaceWord = 512;
constexpr std::size_t maxInterfaceLine = 4096;
constexpr std::size_t maxInterfaceText = 511;

// .fp5 models are read whole; real ones are a few megabytes.
constexpr long long maxModelFileBytes = 256ll << 20;

// The spell file and the computer players' tuning are read whole: far beyond
// the few kilobytes of the shipped ones.
constexpr std::size_t maxSpellFileBytes = 4u << 20;
constexpr std::size_t maxTuningFileBytes = 4u << 20;

// Counts in the files take no fixed cap: they never allocate ahead of what the
// file holds. The field and arrangement readers check a count against the
// bytes left (every item takes some); models, spells and screens grow only
// with the items actually read.

// Video frames wider or taller than this are refused, whatever the file claims.
constexpr int maxVideoFrameSide = 4096;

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
// Any one buffer libpng takes while reading a PNG (side chunks such as text
// and profiles, decompressed or not): otherwise it allocates whatever length
// a chunk header claims before reading a byte of it.
constexpr std::size_t maxPngChunkBytes = 8u << 20;

} // namespace limits
