/*
 * Puts the video module behind VideoDecoder and copies its frames into an OpenGL texture through
 * VideoTexture. The decoder fetches the module's function table on its first open and keeps the
 * created handle across reopens; only the destructor destroys it. VideoTexture opens the decoder
 * in its constructor and uploads frame 0 into a new texture. Callers then alternate advanceVideo,
 * which turns elapsed milliseconds into a frame index, with uploadCurrentFrame, which fetches that
 * frame and copies it into the texture.
 */
#include "render/video.h"

#include "base/log.h"

#include <GL/gl.h>

#include "render/videocodec/videoapi.h"
#include "render/videoloader.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// ---------------------------------------------------------------- decoder

VideoDecoder::~VideoDecoder() {
    // The module's file is closed before its handle is destroyed.
    close();
    if (decoder_)
        api_->destroy(decoder_);
}

void VideoDecoder::close() {
    if (decoder_)
        api_->close(decoder_);
    open_ = false;
    width_ = height_ = frameCount_ = frameDuration_ = 0;
}

VideoDecoder::Result VideoDecoder::open(const std::string& path, std::string& reason) {
    close();
    // The table and handle are made once; a later open reuses them and only opens the new file.
    if (!decoder_) {
        api_ = videoloader::api(&reason);
        if (!api_)
            return Result::NoStream;
        decoder_ = api_->create();
        if (!decoder_) {
            reason = "out of memory";
            return Result::NoFrames;
        }
    }
    char why[512] = {};
    const int r = api_->open(decoder_, path.c_str(), why, sizeof why);
    // Only the module's no-stream code maps to NoStream; every other failure counts as NoFrames.
    if (r != ZELVIK_VIDEO_OPENED) {
        reason = why;
        return r == ZELVIK_VIDEO_NO_STREAM ? Result::NoStream : Result::NoFrames;
    }
    const int w = api_->width(decoder_), h = api_->height(decoder_);
    // The module is another file: its frames are checked against our own limits.
    if (w <= 0 || h <= 0 || w > maxFrameSide || h > maxFrameSide) {
        // The file is closed but the handle is kept for the next open, and open_ stays false.
        api_->close(decoder_);
        reason = "frame size " + std::to_string(w) + " x " + std::to_string(h) + " is outside 1.." +
                 std::to_string(maxFrameSide);
        return Result::NoFrames;
    }
    open_ = true;
    width_ = w;
    height_ = h;
    // Negative values from the module become 0. A duration of 0 makes advanceVideo leave the
    // picture on frame 0.
    frameCount_ = std::max(0, api_->frameCount(decoder_));
    frameDuration_ = std::max(0, api_->frameDuration(decoder_));
    return Result::Opened;
}

const unsigned char* VideoDecoder::frame(int index) {
    return open_ ? api_->frame(decoder_, index) : nullptr;
}

int VideoDecoder::decodedIndex() const {
    return open_ ? api_->decodedIndex(decoder_) : -1;
}

// ---------------------------------------------------------------- texture

VideoTexture::VideoTexture(const std::string& path) {
    std::string reason;
    // On failure open_ stays false and texture_ stays 0. advanceVideo and uploadCurrentFrame then
    // do nothing, and getTexture returns 0.
    VideoDecoder::Result result = decoder_.open(path, reason);
    if (result == VideoDecoder::Result::NoStream) {
        mainLog.writeError("Failed To Open The AVI Stream: %s", path.c_str());
        mainLog.writeWarning("%s: %s", path.c_str(), reason.c_str());
        return;
    }
    if (result == VideoDecoder::Result::NoFrames) {
        mainLog.writeError("Failed To Open The AVI Frame: %s", path.c_str());
        mainLog.writeWarning("%s: %s", path.c_str(), reason.c_str());
        return;
    }
    open_ = true;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // An alignment of 4 matches the decoder's padded rows: width 5 means 15 bytes of pixels in a
    // 16-byte row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The texture is allocated once at the frame size; later uploads only replace its pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, decoder_.width(), decoder_.height(), 0, GL_RGB, GL_UNSIGNED_BYTE,
                 decoder_.frame(0));
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

VideoTexture::~VideoTexture() {
    closeVideo();
}

void VideoTexture::advanceVideo(int milliseconds) {
    if (!open_)
        return;
    // Kept in range so that a long stall cannot overflow the clock.
    elapsed_ = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(elapsed_) + milliseconds, INT_MAX));
    // A negative step cannot move the clock below zero.
    if (elapsed_ < 0)
        elapsed_ = 0;
    if (decoder_.frameDuration() == 0)
        return;
    // With 100 ms frames, 250 ms elapsed gives frame 2. With 10 frames, 1000 ms gives 10, which
    // wraps to frame 0 and drops the remainder.
    currentFrame_ = elapsed_ / decoder_.frameDuration();
    if (currentFrame_ >= decoder_.frameCount()) {
        currentFrame_ = 0;
        elapsed_ = 0;
        ++loopCount;
    }
}

void VideoTexture::uploadCurrentFrame() {
    if (!open_ || !texture_)
        return;
    const unsigned char* pixels = decoder_.frame(currentFrame_);
    // A null frame leaves the texture's previous contents in place.
    if (!pixels)
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, decoder_.width(), decoder_.height(), GL_RGB, GL_UNSIGNED_BYTE,
                    pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void VideoTexture::closeVideo() {
    if (texture_)
        glDeleteTextures(1, &texture_);
    // Zeroing texture_ means the destructor's second call deletes nothing.
    texture_ = 0;
    decoder_.close();
    open_ = false;
}

// The caller deletes the object while the context is current, because the destructor deletes the
// texture.
VideoTexture* openVideo(const std::string& path) {
    return new VideoTexture(path);
}
