// The WAV reader (its structure check first) and the Ogg decoder, without a device.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cstdint>
#include <string>

#include "audio/oggdecoder.h"
#include "audio/wavfile.h"
#include "base/limits.h"
#include "soundfixtures.h"

namespace {

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

// The claimed length is written independently of the body, so tests can build chunks whose header
// lies about their size.
std::string chunk(const char* id, const std::string& body, uint32_t claimed) {
    std::string s(id, 4);
    put32(s, claimed);
    return s + body;
}
std::string chunk(const char* id, const std::string& body) {
    return chunk(id, body, static_cast<uint32_t>(body.size()));
}

// A 16-byte format body with byte rate and block align derived from the other fields; for example
// 8000 Hz mono 16-bit gives 16000 and 2.
std::string fmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string s;
    put16(s, format);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, static_cast<uint16_t>(channels * bits / 8));
    put16(s, bits);
    return s;
}

// The RIFF size covers the chunks plus the 4-byte WAVE tag.
std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    put32(s, static_cast<uint32_t>(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

// An empty text means the structure was accepted; otherwise it holds the reason.
std::string check(const std::string& bytes) {
    return checkWavStructure(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(WavFile, SoundFilesPassTheCheck) {
    const std::string samples(64, '\x10');
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"16-bit mono", riff(chunk("fmt ", fmtBody(1, 1, 22050, 16)) + chunk("data", samples))},
        {"8-bit stereo", riff(chunk("fmt ", fmtBody(1, 2, 8000, 8)) + chunk("data", samples))},
        {"mu-law", riff(chunk("fmt ", fmtBody(7, 1, 8000, 8)) + chunk("data", samples))},
        {"odd chunk padded, then data", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("LIST", "abc") +
                                             std::string(1, '\0') + chunk("data", samples))},
        {"longer format chunk",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 16) + "\0\0") + chunk("data", samples))},
        {"trailing bytes after data",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", samples) + "xyz")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.bytes), "") << c.what;
}

TEST(WavFile, HeadersThatDoNotFitTheFileAreRefused) {
    const std::string fmt = chunk("fmt ", fmtBody(1, 1, 8000, 16));
    // Each case below checks only that one word appears in the reason, not its full wording.
    const std::string samples(16, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // a word of the reason
    } cases[] = {
        {"empty", "", "RIFF"},
        {"not RIFF", "RIFX" + riff("").substr(4), "RIFF"},
        {"chunk claims 4 GB", riff(chunk("junk", "", 0xE8E8E8E8u)), "past the end"},
        {"data past the end", riff(fmt + chunk("data", samples, 1000)), "past the end"},
        {"format past the end", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16), 400)), "past the end"},
        {"short format chunk", riff(chunk("fmt ", std::string(8, '\0')) + chunk("data", samples)), "shorter"},
        {"data before format", riff(chunk("data", samples) + fmt), "before the format"},
        {"no data", riff(fmt), "no data"},
        {"no chunks", riff(""), "no format"},
        {"compressed samples", riff(chunk("fmt ", fmtBody(2, 1, 8000, 4)) + chunk("data", samples)),
         "format 2"},
        {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + chunk("data", samples)), "channels"},
        {"six channels", riff(chunk("fmt ", fmtBody(1, 6, 8000, 16)) + chunk("data", samples)), "channels"},
        {"24 bits", riff(chunk("fmt ", fmtBody(1, 1, 8000, 24)) + chunk("data", samples)), "bits"},
        {"rate 0", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + chunk("data", samples)), "rate"},
        {"rate too high", riff(chunk("fmt ", fmtBody(1, 1, 400000, 16)) + chunk("data", samples)), "rate"},
        {"data above the sound limit",
         riff(fmt + chunk("data", "", static_cast<uint32_t>(limits::maxSoundBytes + 2))), "past the end"},
    };
    for (const Case& c : cases) {
        const std::string reason = check(c.bytes);
        // An accepted file gives an empty reason, in which none of the case words can be found, so
        // acceptance fails the case.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
}

TEST(WavFile, DataChunkAboveTheSoundLimitIsRefusedEvenWhenTheFileHoldsIt) {
    // The file really holds maxSoundBytes + 2 bytes of data, so the refusal comes from the size
    // limit and not from the file being too short.
    const std::string big = riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) +
                                 chunk("data", std::string(limits::maxSoundBytes + 2, '\0')));
    EXPECT_NE(check(big).find("too large"), std::string::npos);
    // mu-law doubles in decoding.
    const std::string mulaw = riff(chunk("fmt ", fmtBody(7, 1, 8000, 8)) +
                                   chunk("data", std::string(limits::maxSoundBytes / 2 + 1, '\0')));
    EXPECT_NE(check(mulaw).find("too large"), std::string::npos);
}

// Found by fuzzing: ALUT, which decoded WAV files before, skipped the 20-byte
// file's unknown chunk by reading it and asked for 3.9 GB. The reproducers stay
// as fixtures.
TEST(WavFile, FuzzReproducersAreRefusedBeforeDecoding) {
    // The fixture paths are relative, so the test must run from the directory that holds tests/.
    for (const char* path :
         {"tests/unit/audio/data/chunk-claims-4gb.wav", "tests/unit/audio/data/data-past-end.wav"}) {
        PcmSound sound;
        std::string reason;
        EXPECT_FALSE(decodeWav(path, sound, reason)) << path;
        EXPECT_NE(reason.find("past the end"), std::string::npos) << path << ": " << reason;
        EXPECT_TRUE(sound.samples.empty());
    }
}

TEST(WavFile, DecodesSamplesInTheirFormat) {
    const std::string dir = makeTempDir();
    // 0.05 s at 8000 Hz stereo: 400 frames, 800 values.
    const auto tone = sineTone(440, 0.05, 8000, 2, 0.5);
    writeWav(dir + "/tone.wav", tone, 8000, 2);
    PcmSound sound;
    std::string reason;
    ASSERT_TRUE(decodeWav(dir + "/tone.wav", sound, reason)) << reason;
    EXPECT_EQ(sound.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(sound.rate, 8000);
    // Decoded samples are kept as bytes, two per 16-bit value.
    ASSERT_EQ(sound.samples.size(), tone.size() * 2);
    // Byte 2 is the low byte of the second value, the first frame's right channel, stored
    // little-endian.
    EXPECT_EQ(sound.samples[2], static_cast<unsigned char>(tone[1] & 0xff));

    // mu-law widens to 16 bits; a partial last frame is dropped.
    std::string mulaw = "RIFF";
    // The size counts WAVE (4), the format chunk (8 + 16), the data chunk header (8) and 5 data
    // bytes.
    put32(mulaw, 4 + 24 + 8 + 5);
    mulaw += "WAVE" + chunk("fmt ", fmtBody(7, 2, 8000, 8)) +
             chunk("data", std::string("\xff\x00\x80\x70\x01", 5));
    writeBytes(dir + "/mulaw.wav", mulaw);
    ASSERT_TRUE(decodeWav(dir + "/mulaw.wav", sound, reason)) << reason;
    EXPECT_EQ(sound.format, AL_FORMAT_STEREO16);
    ASSERT_EQ(sound.samples.size(), 8u);
    // Rebuilds the i-th 16-bit value from its two little-endian bytes.
    auto sample = [&](int i) {
        return static_cast<int16_t>(sound.samples[2 * i] | (sound.samples[2 * i + 1] << 8));
    };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(1), -32124);
    EXPECT_EQ(sample(2), 32124);
    EXPECT_EQ(sample(3), -120);

    EXPECT_FALSE(decodeWav(dir + "/missing.wav", sound, reason));
    EXPECT_NE(reason.find("open"), std::string::npos);
}

TEST(OggDecoderFile, DecodesWholeAndWrapsOnce) {
    const std::string dir = makeTempDir();
    // 0.2 s at 11025 Hz mono: 2205 values, 4410 bytes once decoded.
    const auto tone = sineTone(440, 0.2, 11025, 1, 0.5);
    writeOgg(dir + "/tone.ogg", tone, 11025, 1);
    OggDecoder decoder;
    std::string reason;
    ASSERT_TRUE(decoder.open(dir + "/tone.ogg", reason)) << reason;
    EXPECT_EQ(decoder.channels(), 1);
    EXPECT_EQ(decoder.rate(), 11025);
    std::vector<char> whole;
    bool end = false;
    // A read without wrapping, capped at the sound limit, takes the whole file and reports the
    // end.
    const size_t got = decoder.read(whole, limits::maxSoundBytes, false, end);
    EXPECT_TRUE(end);
    EXPECT_EQ(got, tone.size() * 2);

    // A wrapping read past the end starts again at the first sample.
    ASSERT_TRUE(decoder.rewind());
    // 100 bytes more than the file holds, so the read must wrap once.
    std::vector<char> block(got + 100);
    EXPECT_EQ(decoder.read(block, block.size(), true, end), block.size());
    // A wrapping read does not report the end.
    EXPECT_FALSE(end);
    EXPECT_EQ(std::string(block.data() + got, 100), std::string(whole.data(), 100));

    // Text that begins like an Ogg page is refused; the decoder is left closed with a reason set.
    writeBytes(dir + "/not.ogg", "OggS but not really");
    EXPECT_FALSE(decoder.open(dir + "/not.ogg", reason));
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_FALSE(reason.empty());
}

} // namespace
