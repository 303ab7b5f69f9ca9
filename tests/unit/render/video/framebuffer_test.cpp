// The scaler stores whole blocks of pixels: a frame whose rows are not a
// multiple of its block once ran past the end of the frame buffer and broke
// the heap (AddressSanitizer cannot see it: the scaler is not instrumented).
// Check bytes after the frame catch it over sizes and pixel formats.
#include "render/videocodec/ffmpegdecoder.h"

#include "videofixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(VideoFrameBuffer, NothingIsWrittenPastTheFrame) {
    const std::string dir = makeVideoTempDir();
    const struct {
        FixtureCodec codec;
        const char* name;
    } codecs[] = {{FixtureCodec::Mpeg4, "MPEG-4 (yuv420p)"},
                  {FixtureCodec::Mjpeg, "MJPEG (yuvj420p)"},
                  {FixtureCodec::Raw, "raw (bgr24)"}};
    const int sizes[][2] = {{10, 10}, {2, 16}, {8, 16}, {24, 16}, {14, 6}, {38, 22}, {64, 48}};
    int decoded = 0;
    for (const auto& c : codecs)
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << c.name << " " << size[0] << " x " << size[1]);
            const std::string path = dir + "/v.avi";
            if (!writeTestVideo(path, size[0], size[1], 4, 25, c.codec)) {
                ADD_FAILURE() << "FFmpeg could not write the fixture";
                continue;
            }
            FfmpegDecoder d;
            std::string reason;
            ASSERT_EQ(d.open(path, reason), FfmpegDecoder::Result::Opened) << reason;
            for (int i = 0; i < 4; ++i) {
                ASSERT_NE(d.frame(i), nullptr);
                EXPECT_TRUE(d.guardIntact()) << "after frame " << i;
            }
            EXPECT_EQ(d.decodedIndex(), 3);
            ++decoded;
        }
    EXPECT_EQ(decoded, 21);
    std::filesystem::remove_all(dir);
}
