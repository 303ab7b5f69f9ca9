// WAV files: the RIFF structure is checked against the file's real size before
// anything is allocated, so that a header cannot make the loader ask for more
// memory than the file holds; then the samples are taken as they are (PCM) or
// widened to 16 bits (mu-law). No OpenAL device needed.
#pragma once

#include <AL/al.h>

#include <cstddef>
#include <string>
#include <vector>

// Samples ready for alBufferData.
struct PcmSound {
    ALenum format = 0;
    int rate = 0;
    std::vector<unsigned char> samples;
};

// Empty when the bytes are a WAV file whose chunks all fit in it, with a
// format chunk (PCM 8 or 16 bits or mu-law, one or two channels, a rate OpenAL
// takes) before a data chunk of at most limits::maxSoundBytes; otherwise why not.
std::string checkWavStructure(const unsigned char* bytes, std::size_t size);

// Reads, checks and decodes a whole WAV file. False with the reason when the
// file is missing, too large or malformed.
bool decodeWav(const std::string& path, PcmSound& sound, std::string& reason);
