// Video textures: the first video stream of a file decoded frame by frame and
// copied into an OpenGL texture for the video widget and the intro screen.
#pragma once

#include "base/limits.h"

#include <string>

struct ZelvikVideoApi;

// Decodes the first video stream of a file into 24-bit frames of the stream's
// frame size: blue first, bottom row first, rows padded to 4 bytes (the layout
// of a Windows DIB and of OpenGL's default unpack alignment). No OpenGL here.
// The decoding itself lives in the video module (videoloader.h), loaded on the
// first open; without it every open fails with NoStream and says why.
class VideoDecoder {
public:
    static constexpr int maxFrameSide = limits::maxVideoFrameSide;

    enum class Result { Opened, NoStream, NoFrames };

    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // NoStream: the file is missing, unreadable or has no video stream.
    // NoFrames: the stream cannot be decoded (no decoder, bad size, no first frame).
    // reason says why in words.
    Result open(const std::string& path, std::string& reason);
    void close();
    bool isOpen() const { return open_; }

    int width() const { return width_; }
    int height() const { return height_; }
    int rowBytes() const { return (width_ * 3 + 3) & ~3; }
    int frameCount() const { return frameCount_; }
    // Milliseconds per frame: the stream's duration divided by its frame count.
    int frameDuration() const { return frameDuration_; }

    // Pixels of the frame with the given index. Frames are decoded in order; an
    // earlier index rewinds the stream. Past the last frame that the file really
    // holds, the last one decoded stays. Null when closed.
    const unsigned char* frame(int index);
    int decodedIndex() const;

private:
    const ZelvikVideoApi* api_ = nullptr;
    void* decoder_ = nullptr;
    bool open_ = false;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = 0;
    int frameDuration_ = 0;
};

// A video texture: the decoder, the timing and the texture the current frame
// is copied into. Needs a current OpenGL context.
class VideoTexture {
public:
    // Opens the video; the object always results, open or not (see isOpen).
    explicit VideoTexture(const std::string& path);
    ~VideoTexture();
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;

    bool isOpen() const { return open_; }
    // Moves the clock on; wrapping past the last frame starts again at frame 0
    // and counts one loop.
    void advanceVideo(int milliseconds);
    // Copies the current frame into the texture (as the decoder delivers it:
    // blue first, bottom row first).
    void uploadCurrentFrame();
    unsigned int getTexture() const { return texture_; }
    void closeVideo();

    int frameCount() const { return decoder_.frameCount(); }
    int frameDuration() const { return decoder_.frameDuration(); }
    int width() const { return decoder_.width(); }
    int height() const { return decoder_.height(); }
    int currentFrame() const { return currentFrame_; }
    int elapsed() const { return elapsed_; }

    // Grows by one each time the video wraps; the screen showing it reads and clears it.
    int loopCount = 0;

private:
    VideoDecoder decoder_;
    bool open_ = false;
    unsigned int texture_ = 0;
    int elapsed_ = 0;
    int currentFrame_ = 0;
};

// Opens a video texture (owned by the caller); check isOpen.
VideoTexture* openVideo(const std::string& path);
