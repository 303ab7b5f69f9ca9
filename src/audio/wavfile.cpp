/*
 * Parses RIFF WAVE bytes already held in memory. walk steps through the chunks, checks each length
 * against the bytes left, validates the format chunk with checkFormat and records in a WavLayout
 * where the data lies. checkWavStructure runs only that walk. decodeWav reads the whole file after
 * checking its size, walks it and trims the data to whole frames. It then fills a PcmSound,
 * copying PCM bytes unchanged and expanding each mu-law byte into two bytes, low byte first.
 */
#include "audio/wavfile.h"

#include "base/limits.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened before its shift so bit 31 is not shifted into a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

unsigned le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

std::string chunkName(const unsigned char* p) {
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += (p[i] >= 32 && p[i] < 127) ? static_cast<char>(p[i]) : '?';
    return name;
}

constexpr unsigned formatPcm = 1;
constexpr unsigned formatMuLaw = 7;

// Returns empty when the chunk is acceptable, otherwise the reason. Only the first 16 bytes are
// read, which the length test guards.
std::string checkFormat(const unsigned char* p, std::uint32_t length) {
    if (length < 16)
        return "format chunk shorter than 16 bytes";
    // Offsets in the chunk: tag at 0, channels at 2, rate at 4, bits per sample at 14.
    const unsigned format = le16(p), channels = le16(p + 2), bits = le16(p + 14);
    const std::uint32_t rate = le32(p + 4);
    if (format != formatPcm && format != formatMuLaw)
        return "sample format " + std::to_string(format) + " is not PCM or mu-law";
    if (channels < 1 || channels > 2)
        return std::to_string(channels) + " channels";
    // PCM takes 8 or 16 bits a sample, mu-law only 8.
    if (format == formatPcm ? (bits != 8 && bits != 16) : bits != 8)
        return std::to_string(bits) + " bits a sample";
    if (rate < 1 || rate > static_cast<std::uint32_t>(limits::maxSoundRate))
        return "sample rate " + std::to_string(rate);
    return "";
}

} // namespace

namespace {

// Where the checked file's samples are and how they are stored.
struct WavLayout {
    unsigned format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t dataAt = 0, dataLength = 0;
};

// ITU-T G.711 mu-law to 16-bit linear.
std::int16_t fromMuLaw(unsigned char code) {
    // After the complement, bit 7 gives the sign, bits 4 to 6 the exponent and the low four bits
    // the mantissa.
    code = static_cast<unsigned char>(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>((code & 0x80) ? -magnitude : magnitude);
}

// Chunks are walked in order up to the first data chunk, which must follow a
// format chunk; unknown chunks are skipped (with their pad byte).
std::string walk(const unsigned char* bytes, std::size_t size, WavLayout& layout) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";
    std::size_t pos = 12;
    bool haveFormat = false;
    for (;;) {
        // pos never passes size: a chunk advances it only by a length already checked to fit, and
        // the pad byte only while pos < size. So this subtraction cannot wrap.
        if (size - pos < 8)
            return haveFormat ? "no data chunk" : "no format chunk";
        const unsigned char* head = bytes + pos;
        const std::uint32_t length = le32(head + 4);
        pos += 8;
        // The test is written as size - pos rather than pos + length, so a length near 4 GiB
        // cannot overflow the sum.
        if (length > size - pos)
            return "chunk '" + chunkName(head) + "' of " + std::to_string(length) +
                   " bytes runs past the end of the file";
        if (std::memcmp(head, "fmt ", 4) == 0) {
            std::string wrong = checkFormat(bytes + pos, length);
            if (!wrong.empty())
                return wrong;
            haveFormat = true;
            layout.format = le16(bytes + pos);
            layout.channels = le16(bytes + pos + 2);
            layout.rate = le32(bytes + pos + 4);
            layout.bits = le16(bytes + pos + 14);
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat)
                return "data chunk before the format chunk";
            // mu-law samples are widened to 16 bits.
            const std::size_t decoded = layout.format == formatMuLaw ? std::size_t(length) * 2 : length;
            if (decoded > limits::maxSoundBytes)
                return "data chunk of " + std::to_string(length) + " bytes is too large";
            layout.dataAt = pos;
            layout.dataLength = length;
            // Stops at the first data chunk; anything after it is never examined.
            return "";
        }
        pos += length;
        // Odd-length chunks carry one pad byte, skipped unless the file ends right there.
        if ((length & 1) && pos < size)
            ++pos;
    }
}

} // namespace

// The layout is dropped; only the verdict is returned.
std::string checkWavStructure(const unsigned char* bytes, std::size_t size) {
    WavLayout layout;
    return walk(bytes, size, layout);
}

bool decodeWav(const std::string& path, PcmSound& sound, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot open the file";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    // tellg gives -1 when the size cannot be found.
    if (fileSize < 0 || static_cast<unsigned long long>(fileSize) > limits::maxWavFileBytes) {
        reason = "file size unreadable or above the limit";
        return false;
    }
    in.seekg(0);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fileSize));
    // An empty file skips the read, and walk then reports it as not RIFF WAVE.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), fileSize)) {
        reason = "read error";
        return false;
    }
    WavLayout layout;
    reason = walk(bytes.data(), bytes.size(), layout);
    if (!reason.empty())
        return false;

    const unsigned char* data = bytes.data() + layout.dataAt;
    // Whole sample frames only: OpenAL refuses a buffer with a partial one.
    const std::size_t frame = layout.channels * (layout.format == formatMuLaw ? 1 : layout.bits / 8);
    const std::size_t length = layout.dataLength - layout.dataLength % frame;
    // mu-law is widened during decoding, so it takes a 16-bit format.
    const bool wide = layout.bits == 16 || layout.format == formatMuLaw;
    if (layout.channels == 1)
        sound.format = wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
    else
        sound.format = wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
    sound.rate = static_cast<int>(layout.rate);
    if (layout.format == formatMuLaw) {
        sound.samples.resize(length * 2);
        for (std::size_t i = 0; i < length; ++i) {
            const auto v = static_cast<std::uint16_t>(fromMuLaw(data[i]));
            sound.samples[2 * i] = static_cast<unsigned char>(v & 0xff);
            sound.samples[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
    } else {
        // PCM bytes are copied as they are, 8-bit or 16-bit as stored.
        sound.samples.assign(data, data + length);
    }
    return true;
}
