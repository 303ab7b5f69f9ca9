/*
 * Tests VideoTexture against AVI files written by fixtures into temporary directories, all inside
 * one hidden 64 × 64 window created once for the whole program. advanceVideo moves the clock in
 * milliseconds and picks the frame, while uploadCurrentFrame copies that frame into the texture,
 * so a test must call both before reading the texture back. Stored texels are checked through
 * readTexture and texel, which map rows to picture coordinates. Each test frame has red, green and
 * blue corners and a gray bottom-right corner that encodes its index. Further tests cover looping,
 * open failures and their log lines, a missing video module, odd row lengths, closing, and drawing
 * through the video shader.
 */
#include "render/video.h"

#include "app/core/appwindow.h"
#include "base/log.h"
#include "platform/platform.h"
#include "render/shader.h"
#include "render/videoloader.h"
#include "videofixtures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {
// One hidden window with its context for the whole program.
class GLContext : public ::testing::Environment {
public:
    // Fails the whole run when there is no display. The window supplies the GL context that every
    // test uses.
    void SetUp() override {
        ASSERT_TRUE(platformInit()) << "no X display: start Xvfb and set DISPLAY";
        WindowRequest request;
        request.width = 64;
        request.height = 64;
        ASSERT_TRUE(createPlatformWindow(window_, request));
    }
    // Destroys the window before shutting the platform layer down, the reverse of SetUp.
    void TearDown() override {
        destroyPlatformWindow(window_);
        platformQuit();
    }

private:
    AppWindow window_;
};
// The pointer is kept only so that registration happens during static initialisation, before any
// test runs. gtest owns the environment.
const auto* const glContext = ::testing::AddGlobalTestEnvironment(new GLContext);

// The texture's level 0 exactly as stored (rows bottom first, tightly packed).
std::vector<unsigned char> readTexture(unsigned texture, int width, int height) {
    // width × height × 3 bytes with no row padding, matching the pack alignment of 1 set below.
    std::vector<unsigned char> texels(static_cast<size_t>(width) * height * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL returns rows bottom first, so the picture's top row is the last row in the buffer.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// The stored bytes of image pixel (x, y), y counted from the top of the picture.
const unsigned char* texel(const std::vector<unsigned char>& texels, int width, int height, int x, int y) {
    // Flips y. In a 30 × 20 texture, picture row 0 is stored row 19 and picture row 19 is stored
    // row 0.
    return texels.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
}

// Checks the texture as uploaded, before any shader runs. Its bytes are in blue, green, red order,
// so a red pixel stores 255 in its third byte.
void expectStoredFrame(const VideoTexture& video, int frame) {
    std::vector<unsigned char> texels = readTexture(video.getTexture(), video.width(), video.height());
    int w = video.width(), h = video.height();
    // Corners of the picture: blue first in every texel, the top row stored last.
    struct Probe {
        int x, y;
        unsigned char b, g, r;
    };
    // indexGray maps a frame number to the gray level drawn in that frame's bottom-right corner.
    unsigned char gray = static_cast<unsigned char>(TestPicture::indexGray(frame));
    const Probe probes[] = {
        {0, 0, 0, 0, 255},                // top-left red
        {w - 1, 0, 0, 255, 0},            // top-right green
        {0, h - 1, 255, 0, 0},            // bottom-left blue
        {w - 1, h - 1, gray, gray, gray}, // bottom-right: the frame's index
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE("pixel " + std::to_string(p.x) + ", " + std::to_string(p.y));
        const unsigned char* t = texel(texels, w, h, p.x, p.y);
        EXPECT_EQ(p.b, t[0]);
        EXPECT_EQ(p.g, t[1]);
        EXPECT_EQ(p.r, t[2]);
    }
}

// dir is declared before path, so it is set first when path is built from it. The destructor
// removes the directory along with the video.
struct VideoFile {
    std::string dir = makeVideoTempDir();
    ~VideoFile() { std::filesystem::remove_all(dir); }
    std::string path = dir + "/intro.avi";
    // Defaults to an uncompressed 30 × 20 video of 100 frames at 25 fps, 4 seconds long. A failed
    // write fails the test but does not stop construction.
    VideoFile(int width = 30, int height = 20, int frames = 100, int fps = 25) {
        EXPECT_TRUE(writeTestVideo(path, width, height, frames, fps, FixtureCodec::Raw));
    }
};
} // namespace

TEST(VideoTexture, secondOfA25FpsVideoShowsFrame25AndWrapsAfterFourSeconds) {
    VideoFile file;
    std::unique_ptr<VideoTexture> video(openVideo(file.path));
    ASSERT_TRUE(video->isOpen());
    ASSERT_NE(0u, video->getTexture());
    EXPECT_EQ(0, video->loopCount);
    // At 25 fps each frame lasts 1000 / 25 = 40 ms.
    EXPECT_EQ(40, video->frameDuration());

    // The texture starts with the first frame.
    expectStoredFrame(*video, 0);

    // 1000 ms / 40 ms gives frame 25. Advancing alone does not touch the texture, hence the upload
    // that follows.
    video->advanceVideo(1000);
    EXPECT_EQ(25, video->currentFrame());
    video->uploadCurrentFrame();
    expectStoredFrame(*video, 25);

    // Elapsed is now 3999 ms, and 3999 / 40 = 99.975 truncates to frame 99, the last one.
    video->advanceVideo(2999);
    EXPECT_EQ(99, video->currentFrame());
    EXPECT_EQ(0, video->loopCount);
    // At 4000 ms all 100 frames are used up. The clock restarts at 0, the frame returns to 0 and
    // loopCount counts the wrap.
    video->advanceVideo(1);
    EXPECT_EQ(0, video->currentFrame());
    EXPECT_EQ(0, video->elapsed());
    EXPECT_EQ(1, video->loopCount);
    video->uploadCurrentFrame();
    expectStoredFrame(*video, 0);

    // 39 ms is still inside frame 0. One more millisecond reaches 40 ms and frame 1.
    video->advanceVideo(39);
    EXPECT_EQ(0, video->currentFrame());
    video->advanceVideo(1);
    EXPECT_EQ(1, video->currentFrame());
}

// Frames of a running game: 17 ms steps, uploaded every time as the widget
// draws. A wrap starts the clock again at 0, dropping the overshoot, so a loop
// of 400 ms takes 24 steps (408 ms).
TEST(VideoTexture, frameStepsFollowTheClockAcrossLoops) {
    // 10 frames at 25 fps make a 400 ms loop.
    VideoFile file(16, 8, 10, 25);
    std::unique_ptr<VideoTexture> video(openVideo(file.path));
    ASSERT_TRUE(video->isOpen());
    for (int step = 1; step <= 100; ++step) {
        video->advanceVideo(17);
        video->uploadCurrentFrame();
        // 23 × 17 = 391 ms, and 391 / 40 truncates to frame 9.
        if (step == 23) {
            EXPECT_EQ(9, video->currentFrame());
            EXPECT_EQ(0, video->loopCount);
        }
        // 24 × 17 = 408 ms passes 400, so the clock restarts at 0 and the 8 ms overshoot is lost.
        if (step == 24) {
            EXPECT_EQ(0, video->currentFrame());
            EXPECT_EQ(1, video->loopCount);
        }
    }
    // The 100 steps hold four full loops of 24 steps. The remaining 4 steps make 68 ms, which is
    // frame 1.
    EXPECT_EQ(4, video->loopCount);
    EXPECT_EQ(68, video->elapsed());
    EXPECT_EQ(1, video->currentFrame());
    expectStoredFrame(*video, 1);
    // The screen clears the count and waits for the next wrap.
    video->loopCount = 0;
    // 68 + 332 = 400 ms, exactly the loop length, which already counts as a wrap.
    video->advanceVideo(332);
    EXPECT_EQ(1, video->loopCount);
}

TEST(VideoTexture, unopenableVideosLogTheirErrorAndStayClosed) {
    VideoFile scratch(2, 2, 1, 25);
    const std::string& dir = scratch.dir;
    std::string logPath = dir + "/log.html";
    // Sends the main log to a file in the scratch directory so the messages can be searched after
    // the cases run.
    mainLog.open(logPath.c_str());
    // 4000 bytes that are not a video, to trigger the stream-open failure.
    writeFileBytes(dir + "/noise.avi", std::string(4000, '\x37'));
    // A width of maxFrameSide + 8 exceeds the decoder's limit. The log reports this as a frame
    // failure rather than a stream failure.
    ASSERT_TRUE(
        writeTestVideo(dir + "/huge.avi", VideoDecoder::maxFrameSide + 8, 2, 1, 25, FixtureCodec::Raw));
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"Data/video/no-such-file.avi", "Failed To Open The AVI Stream: Data/video/no-such-file.avi"},
        {dir + "/noise.avi", "Failed To Open The AVI Stream: "},
        {dir + "/huge.avi", "Failed To Open The AVI Frame: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // openVideo returns an object even when opening fails. That object is closed and holds no
        // texture.
        std::unique_ptr<VideoTexture> video(openVideo(c.path));
        EXPECT_FALSE(video->isOpen());
        EXPECT_EQ(0u, video->getTexture());
        // A closed video neither moves nor touches a texture.
        video->advanceVideo(5000);
        video->uploadCurrentFrame();
        EXPECT_EQ(0, video->loopCount);
        EXPECT_EQ(0, video->currentFrame());
    }
    mainLog.close();
    std::string log = readFileBytes(logPath);
    for (const Case& c : cases)
        EXPECT_NE(std::string::npos, log.find(std::string(c.message))) << c.message;
    // The frame failure is logged with the full path of the file.
    EXPECT_NE(std::string::npos, log.find("Failed To Open The AVI Frame: " + dir + "/huge.avi"));
    // None of the failed opens left a GL error behind.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Without a usable video module every video stays closed, the log says why,
// and the program goes on; once the module is back, videos open again.
TEST(VideoTexture, withoutTheVideoModuleVideosStayClosedAndTheLogSaysWhy) {
    VideoFile file(4, 4, 2, 25);
    const std::string logPath = file.dir + "/log.html";
    // 3000 bytes that the loader cannot use as a module.
    writeFileBytes(file.dir + "/not-a-module.so", std::string(3000, '\x7f'));
    struct Case {
        std::string module;
        const char* why;
    };
    // One module path that does not exist and one that exists but is not a module. Each reason
    // must appear both in the text that api returns and in the log.
    const Case cases[] = {
        {file.dir + "/missing/" + videoloader::moduleName, "no such file"},
        {file.dir + "/not-a-module.so", "not-a-module.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        mainLog.open(logPath.c_str());
        // Points the loader at this module file before opening, so openVideo sees the unusable
        // module.
        videoloader::useModuleFile(c.module);
        std::unique_ptr<VideoTexture> video(openVideo(file.path));
        EXPECT_FALSE(video->isOpen());
        EXPECT_EQ(0u, video->getTexture());
        video->advanceVideo(100);
        video->uploadCurrentFrame();
        std::string why;
        // api returns null while the module is unusable and writes the reason into why.
        EXPECT_EQ(nullptr, videoloader::api(&why));
        EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        mainLog.close();
        const std::string log = readFileBytes(logPath);
        EXPECT_NE(std::string::npos, log.find("Video support cannot be loaded, videos are skipped"));
        EXPECT_NE(std::string::npos, log.find(c.why));
        EXPECT_NE(std::string::npos, log.find("Failed To Open The AVI Stream: " + file.path));
    }
    // With an empty name the next openVideo opens the file again.
    videoloader::useModuleFile("");
    std::unique_ptr<VideoTexture> video(openVideo(file.path));
    EXPECT_TRUE(video->isOpen());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Rows of 3 x width bytes that are not a multiple of four, and other code
// leaving a tight unpack alignment behind.
TEST(VideoTexture, oddRowLengthsUploadIntact) {
    // 13 pixels × 3 = 39 bytes per row, which is not a multiple of four.
    VideoFile file(13, 7, 4, 25);
    // Leaves a tight unpack alignment set before the video opens.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::unique_ptr<VideoTexture> video(openVideo(file.path));
    ASSERT_TRUE(video->isOpen());
    // 80 ms / 40 ms gives frame 2.
    video->advanceVideo(80);
    video->uploadCurrentFrame();
    expectStoredFrame(*video, 2);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The upload leaves the caller's alignment of 1 in place.
    EXPECT_EQ(1, alignment);
    // Restores GL's default of 4 so later tests in this context start from it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(VideoTexture, closingReleasesTheTexture) {
    VideoFile file(8, 8, 3, 25);
    // Built directly rather than through openVideo, so the object lives on the stack.
    VideoTexture video(file.path);
    ASSERT_TRUE(video.isOpen());
    unsigned texture = video.getTexture();
    ASSERT_TRUE(glIsTexture(texture));
    // Closing deletes the GL texture and sets the name to 0.
    video.closeVideo();
    EXPECT_FALSE(video.isOpen());
    EXPECT_EQ(0u, video.getTexture());
    EXPECT_FALSE(glIsTexture(texture));
    // Uploading to a closed video and closing it a second time must raise no GL error.
    video.uploadCurrentFrame();
    video.closeVideo();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The frame on screen as the video widget draws it: the video shader over a
// quad with (0, 1) at the left-top corner shows the picture upright and in its
// own colours.
TEST(VideoTexture, videoShaderShowsTheFrameUprightInItsColours) {
    VideoFile file(30, 20, 30, 25);
    std::unique_ptr<VideoTexture> video(openVideo(file.path));
    ASSERT_TRUE(video->isOpen());
    // 200 ms / 40 ms gives frame 5, whose gray corner is checked below.
    video->advanceVideo(200);
    video->uploadCurrentFrame();
    ASSERT_TRUE(aviShader.load());

    glViewport(0, 0, 64, 64);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // An identity model-view-projection matrix, so the quad's ±1 corners fill the 64 × 64
    // viewport.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    enableShader(AVI_SHADER);
    aviShader.setTexture(video->getTexture());
    aviShader.setModelViewProj(identity);
    aviShader.updateParameters();
    glBegin(GL_QUADS);
    // Texture coordinate (0, 1) sits at the top-left vertex, so the stored bottom-first rows come
    // out upright on screen.
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glEnd();
    aviShader.disableTexture();
    disableShader();
    // Waits for drawing to finish, then reads the back buffer, which is never swapped.
    glFinish();

    std::vector<unsigned char> screen(64 * 64 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, screen.data());
    // Converts a y counted from the top into glReadPixels' bottom-first row order, so y = 4 is row
    // 59.
    auto at = [&](int x, int yFromTop) { return screen.data() + ((63 - yFromTop) * 64 + x) * 3; };
    unsigned char gray = static_cast<unsigned char>(TestPicture::indexGray(5));
    struct Probe {
        const char* where;
        int x, y;
        unsigned char r, g, b;
    };
    // Probes sit 4 pixels inside each corner. On screen the colours read in red, green, blue
    // order, so the shader has swapped the stored blue-first bytes.
    const Probe probes[] = {
        {"top left", 4, 4, 255, 0, 0},
        {"top right", 59, 4, 0, 255, 0},
        {"bottom left", 4, 59, 0, 0, 255},
        {"bottom right", 59, 59, gray, gray, gray},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        const unsigned char* px = at(p.x, p.y);
        // A tolerance of 2 allows for filtering and rounding in the shader.
        EXPECT_NEAR(p.r, px[0], 2);
        EXPECT_NEAR(p.g, px[1], 2);
        EXPECT_NEAR(p.b, px[2], 2);
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
