/*
 * Tests VideoDecoder on AVI files written at test time by writeTestVideo: geometry, frame count
 * and duration, pixel layout and colour for raw and MJPEG streams, and random access to frames. It
 * also covers unreadable, truncated, corrupted and randomly damaged files. expectPicture compares
 * a decoded frame with TestPicture, and damaged() makes reproducible broken copies from a seed.
 * Each Fixture owns a temporary folder that is removed with it, so every test writes into a folder
 * of its own.
 */
#include "render/video.h"

#include "videofixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {
// Compares a decoded frame (bottom row first, blue first, padded rows) with the
// test picture of the given frame index.
void expectPicture(const VideoDecoder& d, const unsigned char* pixels, int frame, int tolerance) {
    ASSERT_NE(nullptr, pixels);
    int bad = 0;
    // Both loops stop after five mismatching pixels are reported, so one broken frame does not
    // flood the log.
    for (int y = 0; y < d.height() && bad < 5; ++y)
        for (int x = 0; x < d.width() && bad < 5; ++x) {
            // Block codecs smear colours across the quarter borders; compare inside them.
            if (tolerance > 0 && (std::abs(x - d.width() / 2) < 3 || std::abs(y - d.height() / 2) < 3))
                continue;
            unsigned char rgb[3];
            TestPicture::rgbAt(frame, x, y, d.width(), d.height(), rgb);
            // Decoded row 0 is the bottom of the picture, so top-down row y starts at (height - 1
            // - y) * rowBytes, and each pixel takes 3 bytes; in the 30x20 raw test, y = 0 starts
            // at 19 * 92 = 1748.
            const unsigned char* p = pixels + (d.height() - 1 - y) * d.rowBytes() + 3 * x;
            // Decoded channels run blue, green, red, so channel c is matched against rgb[2 - c];
            // the first bad channel reports the pixel once and moves on to the next pixel.
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - rgb[2 - c]) > tolerance) {
                    ADD_FAILURE() << "frame " << frame << " pixel (" << x << ", " << y << ") channel " << c
                                  << ": " << int(p[c]) << " instead of " << int(rgb[2 - c]);
                    ++bad;
                    break;
                }
        }
}

// Owns a fresh temporary folder for one test and deletes it, with everything inside, when the test
// ends.
struct Fixture {
    std::string dir = makeVideoTempDir();
    ~Fixture() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};
} // namespace

TEST(VideoDecoder, framesArriveBottomRowFirstBlueFirstInTheirOrder) {
    Fixture f;
    std::string file = f.path("raw.avi");
    ASSERT_TRUE(writeTestVideo(file, 30, 20, 100, 25, FixtureCodec::Raw));
    VideoDecoder d;
    std::string reason;
    ASSERT_EQ(VideoDecoder::Result::Opened, d.open(file, reason)) << reason;
    EXPECT_EQ(30, d.width());
    EXPECT_EQ(20, d.height());
    EXPECT_EQ(92, d.rowBytes()); // 90 bytes of pixels padded to a multiple of 4
    EXPECT_EQ(100, d.frameCount());
    // 25 frames per second give 1000 / 25 = 40 ms per frame.
    EXPECT_EQ(40, d.frameDuration());

    // The order jumps forward, back to an earlier frame, repeats frame 3 and jumps into the
    // middle, so it checks seeking both ways and asking again for the current frame; decodedIndex
    // must match each request.
    for (int frame : {0, 1, 25, 99, 3, 3, 50}) {
        SCOPED_TRACE(frame);
        expectPicture(d, d.frame(frame), frame, 0);
        EXPECT_EQ(frame, d.decodedIndex());
    }
}

TEST(VideoDecoder, frameDurationIsTheWholeMillisecondsOfTheStreamPerFrame) {
    struct Case {
        int fps, frames, expectedMs;
    };
    // Durations are rounded to the nearest millisecond: 1000 / 30 = 33.3 gives 33 and 1000 / 24 =
    // 41.7 gives 42, and a one-frame file still gets its duration.
    const Case cases[] = {{25, 100, 40}, {10, 7, 100}, {30, 45, 33}, {1, 2, 1000}, {24, 1, 42}};
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.frames) + " frames");
        std::string file = f.path("t" + std::to_string(c.fps) + ".avi");
        ASSERT_TRUE(writeTestVideo(file, 8, 6, c.frames, c.fps, FixtureCodec::Raw));
        VideoDecoder d;
        std::string reason;
        ASSERT_EQ(VideoDecoder::Result::Opened, d.open(file, reason)) << reason;
        EXPECT_EQ(c.frames, d.frameCount());
        EXPECT_EQ(c.expectedMs, d.frameDuration());
    }
}

TEST(VideoDecoder, compressedVideoKeepsItsColoursAndOrientation) {
    Fixture f;
    std::string file = f.path("mjpeg.avi");
    ASSERT_TRUE(writeTestVideo(file, 64, 48, 30, 25, FixtureCodec::Mjpeg));
    VideoDecoder d;
    std::string reason;
    ASSERT_EQ(VideoDecoder::Result::Opened, d.open(file, reason)) << reason;
    EXPECT_EQ(30, d.frameCount());
    EXPECT_EQ(40, d.frameDuration());
    // MJPEG is lossy, so these frames are compared with a tolerance of 24 per channel and away
    // from the quarter borders.
    for (int frame : {0, 29, 10}) {
        SCOPED_TRACE(frame);
        expectPicture(d, d.frame(frame), frame, 24);
    }
}

TEST(VideoDecoder, unreadableFilesAreRefusedWithAReason) {
    Fixture f;
    ASSERT_TRUE(writeTestVideo(f.path("good.avi"), 30, 20, 10, 25, FixtureCodec::Raw));
    std::string good = readFileBytes(f.path("good.avi"));
    std::string noise;
    // A fixed byte pattern rather than random data keeps the noise file the same on every run.
    for (int i = 0; i < 20000; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
    // A valid sound file with no video in it.
    std::string wav =
        std::string("RIFF\x28\0\0\0WAVEfmt "
                    "\x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\x04\0\0\0\0\0\0\0",
                    48);
    // These videos are valid apart from a side 4 pixels over maxFrameSide, so the decoder must
    // refuse them for their size alone.
    ASSERT_TRUE(
        writeTestVideo(f.path("wide.avi"), VideoDecoder::maxFrameSide + 4, 2, 1, 25, FixtureCodec::Raw));
    ASSERT_TRUE(
        writeTestVideo(f.path("tall.avi"), 2, VideoDecoder::maxFrameSide + 4, 1, 25, FixtureCodec::Raw));

    struct Case {
        std::string name;
        const std::string* bytes; // null: the file is used as it is (or is missing)
        VideoDecoder::Result expected;
    };
    // A folder named like a video file must be refused just as a missing file is.
    std::filesystem::create_directory(f.path("folder.avi"));
    const std::string empty;
    // A cut copy of the valid file; the test accepts either failure for it, wherever the cut falls
    // in the header.
    std::string headerOnly = good.substr(0, 600);
    const Case cases[] = {
        {"missing.avi", nullptr, VideoDecoder::Result::NoStream},
        {"folder.avi", nullptr, VideoDecoder::Result::NoStream},
        {"empty.avi", &empty, VideoDecoder::Result::NoStream},
        {"noise.avi", &noise, VideoDecoder::Result::NoStream},
        {"sound.avi", &wav, VideoDecoder::Result::NoStream},
        {"header-only.avi", &headerOnly, VideoDecoder::Result::NoFrames},
        {"wide.avi", nullptr, VideoDecoder::Result::NoFrames},
        {"tall.avi", nullptr, VideoDecoder::Result::NoFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without bytes use what is already on disk: nothing, the folder, or the oversized
        // videos written above.
        if (c.bytes)
            writeFileBytes(f.path(c.name), *c.bytes);
        VideoDecoder d;
        std::string reason;
        VideoDecoder::Result result = d.open(f.path(c.name), reason);
        if (c.name == "header-only.avi")
            EXPECT_NE(VideoDecoder::Result::Opened, result); // either failure is right for a cut header
        else
            EXPECT_EQ(c.expected, result);
        // Whatever the failure, the decoder stays closed, gives a reason and hands out no frame.
        EXPECT_FALSE(d.isOpen());
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(nullptr, d.frame(0));
    }
}

// The header promises more frames than the file holds: the last real frame stays.
TEST(VideoDecoder, truncatedFileKeepsItsLastRealFrame) {
    Fixture f;
    ASSERT_TRUE(writeTestVideo(f.path("full.avi"), 30, 20, 100, 25, FixtureCodec::Raw));
    std::string full = readFileBytes(f.path("full.avi"));
    // Only the first half of the bytes is kept, while the header still promises 100 frames.
    writeFileBytes(f.path("cut.avi"), full.substr(0, full.size() / 2));
    VideoDecoder d;
    std::string reason;
    ASSERT_EQ(VideoDecoder::Result::Opened, d.open(f.path("cut.avi"), reason)) << reason;
    EXPECT_EQ(100, d.frameCount());
    const unsigned char* last = d.frame(99);
    // decodedIndex tells which frame was really reached; with half the file it must lie strictly
    // between 20 and 99.
    int real = d.decodedIndex();
    EXPECT_GT(real, 20);
    EXPECT_LT(real, 99);
    expectPicture(d, last, real, 0);
    // Going back to the start still works after running off the end.
    expectPicture(d, d.frame(0), 0, 0);
    // Asking for frame 99 again after going back to 0 must reach the same last real frame.
    expectPicture(d, d.frame(99), real, 0);
}

TEST(VideoDecoder, corruptPacketsNeverStopTheReader) {
    Fixture f;
    ASSERT_TRUE(writeTestVideo(f.path("full.avi"), 64, 48, 40, 25, FixtureCodec::Mjpeg));
    std::string bytes = readFileBytes(f.path("full.avi"));
    // Every 97th byte between two thirds and five sixths of the file is XORed with 0x5a, which
    // leaves the start of the file and the first frames untouched.
    for (size_t i = bytes.size() * 2 / 3; i < bytes.size() * 5 / 6; i += 97)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    writeFileBytes(f.path("corrupt.avi"), bytes);
    VideoDecoder d;
    std::string reason;
    ASSERT_EQ(VideoDecoder::Result::Opened, d.open(f.path("corrupt.avi"), reason)) << reason;
    // The frames before the damage are intact.
    expectPicture(d, d.frame(2), 2, 24);
    // Every frame index must still give a picture where packets are damaged, and frame 0 must
    // still be reachable after reading to the end.
    for (int frame = 0; frame < d.frameCount(); ++frame)
        EXPECT_NE(nullptr, d.frame(frame));
    EXPECT_NE(nullptr, d.frame(0));
}

namespace {
// Deterministic damage: flipped bytes, overwritten length fields, cuts and junk.
std::string damaged(const std::string& bytes, unsigned seed) {
    std::string s = bytes;
    // A linear congruential step on the caller's seed with the low 8 bits dropped; the same seed
    // always gives the same damage.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    switch (next() % 4) {
    case 0: // scattered flips
        for (int i = 0; i < 1 + static_cast<int>(next() % 20); ++i)
            s[next() % s.size()] ^= static_cast<char>(1 + next() % 255);
        break;
    case 1: { // a 32-bit field (sizes, counts, dimensions) set to an extreme
        // The field starts within the first 2048 bytes, where the headers are, and at least 4
        // bytes before the end so all four bytes fit; it is written least significant byte first.
        size_t at = next() % (std::min<size_t>(s.size(), 2048) - 4);
        const uint32_t extremes[] = {0, 0xffffffffu, 0x7fffffffu, 0x80000000u, 65536};
        uint32_t v = extremes[next() % 5];
        for (int b = 0; b < 4; ++b)
            s[at + b] = static_cast<char>(v >> (8 * b));
        break;
    }
    case 2: // cut anywhere
        // Keeps fewer bytes than the original, possibly none.
        s.resize(next() % s.size());
        break;
    default: { // junk inserted
        std::string junk(1 + next() % 300, '\0');
        for (char& c : junk)
            c = static_cast<char>(next());
        // Inserts 1 to 300 pseudo-random bytes before any existing byte.
        s.insert(next() % s.size(), junk);
        break;
    }
    }
    return s;
}
} // namespace

// Hundreds of damaged files: each either opens and yields frames, or is refused.
TEST(VideoDecoder, damagedFilesNeverCrashOrHang) {
    Fixture f;
    ASSERT_TRUE(writeTestVideo(f.path("raw.avi"), 30, 20, 12, 25, FixtureCodec::Raw));
    ASSERT_TRUE(writeTestVideo(f.path("mjpeg.avi"), 32, 24, 12, 25, FixtureCodec::Mjpeg));
    const std::string originals[] = {readFileBytes(f.path("raw.avi")), readFileBytes(f.path("mjpeg.avi"))};
    int opened = 0, refused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // Odd seeds damage the raw file and even seeds the MJPEG file, 150 of each.
        const std::string& original = originals[seed % 2];
        writeFileBytes(f.path("damaged.avi"), damaged(original, seed));
        VideoDecoder d;
        std::string reason;
        if (d.open(f.path("damaged.avi"), reason) != VideoDecoder::Result::Opened) {
            EXPECT_FALSE(reason.empty()) << "seed " << seed;
            EXPECT_EQ(nullptr, d.frame(0));
            ++refused;
            continue;
        }
        ++opened;
        EXPECT_GT(d.width(), 0);
        EXPECT_LE(d.width(), VideoDecoder::maxFrameSide);
        EXPECT_LE(d.height(), VideoDecoder::maxFrameSide);
        // Indexes up to frameCount, one past the last frame, are requested, capped at 40, and each
        // must give a picture.
        int last = std::min(d.frameCount(), 40);
        for (int i = 0; i <= last; ++i)
            ASSERT_NE(nullptr, d.frame(i)) << "seed " << seed;
        EXPECT_NE(nullptr, d.frame(0)) << "seed " << seed;
    }
    // Both outcomes occur: the damage reaches headers and frames alike.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
