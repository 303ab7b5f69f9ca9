// The FFmpeg decoder behind the video module: the first video stream of a
// file decoded frame by frame. Built only into zelvikfootball-video.so.
#pragma once

#include "base/limits.h"

#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decodes the first video stream of a file into 24-bit frames of the stream's
// frame size: blue first, bottom row first, rows padded to 4 bytes (the layout
// of a Windows DIB and of OpenGL's default unpack alignment). No OpenGL here.
class FfmpegDecoder {
public:
    static constexpr int maxFrameSide = limits::maxVideoFrameSide;

    enum class Result { Opened, NoStream, NoFrames };

    FfmpegDecoder() = default;
    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // NoStream: the file is missing, unreadable or has no video stream.
    // NoFrames: the stream cannot be decoded (no decoder, bad size, no first frame).
    // reason says why in words.
    Result open(const std::string& path, std::string& reason);
    void close();
    bool isOpen() const { return codec_ != nullptr; }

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
    int decodedIndex() const { return decoded_; }
    // The check bytes after the frame are as written at open: nothing wrote
    // past the frame (the scaler's block stores once did).
    bool guardIntact() const;
    static constexpr size_t kGuardBytes = 64;

private:
    bool decodeNext();
    bool rewind();
    void convert(const AVFrame* source);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = 0;
    int frameDuration_ = 0;
    int decoded_ = -1;
    bool inputEnded_ = false;
    bool decoderEnded_ = false;
    std::vector<unsigned char> pixels_;
    // What the scaler writes into: its SIMD paths store whole blocks past the
    // end of a row, so its rows are padded and aligned, never our frame's.
    std::vector<unsigned char> scaled_;
    int scaledStride_ = 0;
};
