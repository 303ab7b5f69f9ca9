// Ogg Vorbis decoding of a file into 16-bit little-endian samples, whole or
// block by block. No OpenAL device needed.
#pragma once

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct OggVorbis_File;

class OggDecoder {
public:
    OggDecoder();
    ~OggDecoder();
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    // False with the reason when the file is not Ogg Vorbis, has other than one
    // or two channels or a sample rate out of range.
    bool open(const std::string& path, std::string& reason);
    void close();
    bool isOpen() const { return static_cast<bool>(vf_); }

    int channels() const { return channels_; }
    int rate() const { return rate_; }

    // Decodes up to size bytes into block (grown as the samples arrive, never
    // beyond size); a wrapping read starts again at the beginning once when the
    // file ends. endOfFile is set when the decoder ran out of data. Returns the
    // bytes decoded.
    std::size_t read(std::vector<char>& block, std::size_t size, bool wrap, bool& endOfFile);
    // Back to the first sample; false when the stream cannot seek.
    bool rewind();

private:
    std::unique_ptr<OggVorbis_File> vf_;
    std::ifstream file_;
    int channels_ = 0;
    int rate_ = 0;
};
