/*
 * Implements FfmpegDecoder with libavformat, libavcodec and libswscale. open picks the first video
 * stream that is not an attached picture and sets up a single-threaded codec capped at the
 * frame-size limit. It then works out the frame count and duration, sizes both pixel buffers and
 * decodes frame 0. frame moves forward through decodeNext, which reads packets and receives frames
 * up to the requested index, and it calls rewind to seek back when an earlier index is asked for.
 * convert scales each frame to BGR24 in the aligned scaled_ buffer, then copies the rows bottom
 * first into pixels_, whose trailing bytes guardIntact checks.
 */
#include "render/videocodec/ffmpegdecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {
// Decoding gives up after this many errors in a row (a corrupt stream).
constexpr int maxErrorsInARow = 100;
// Row alignment and overrun room for the scaler's block stores.
constexpr int scalerAlign = 64;
constexpr int scalerPadding = 64;
// The value written into each of the kGuardBytes bytes after the frame; guardIntact compares
// against it.
constexpr unsigned char kGuardByte = 0xA5;

// Turns an FFmpeg error code into text for the reason string. The zeroed buffer still ends the
// string if the code is unknown.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Narrows FFmpeg's 64-bit counts: negatives become 0, and values above INT_MAX become INT_MAX.
int clampToInt(int64_t v) {
    return v < 0 ? 0 : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}
} // namespace

// ---------------------------------------------------------------- decoder

FfmpegDecoder::~FfmpegDecoder() {
    close();
}

// Each free call takes null pointers and clears the pointer it frees. So close also handles a
// half-opened decoder or a repeated call, which open relies on after every failure.
void FfmpegDecoder::close() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    stream_ = -1;
    width_ = height_ = frameCount_ = frameDuration_ = 0;
    decoded_ = -1;
    inputEnded_ = decoderEnded_ = false;
    pixels_.clear();
    pixels_.shrink_to_fit();
    scaled_.clear();
    scaled_.shrink_to_fit();
    scaledStride_ = 0;
}

FfmpegDecoder::Result FfmpegDecoder::open(const std::string& path, std::string& reason) {
    close();
    // FFmpeg's own chatter about odd files would flood the terminal; our log says what failed.
    av_log_set_level(AV_LOG_FATAL);
    int err = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        reason = avError(err);
        return Result::NoStream;
    }
    err = avformat_find_stream_info(format_, nullptr);
    if (err < 0) {
        reason = avError(err);
        close();
        return Result::NoStream;
    }
    // The first video stream that is not an attached cover picture is used.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* s = format_->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream_ = static_cast<int>(i);
            break;
        }
    }
    if (stream_ < 0) {
        reason = "no video stream";
        close();
        return Result::NoStream;
    }
    AVStream* stream = format_->streams[stream_];
    const AVCodecParameters* par = stream->codecpar;
    // The size is checked before any codec memory is allocated.
    if (par->width <= 0 || par->height <= 0 || par->width > maxFrameSide || par->height > maxFrameSide) {
        reason = "frame size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                 " is outside 1.." + std::to_string(maxFrameSide);
        close();
        return Result::NoFrames;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        reason = "no decoder for the stream";
        close();
        return Result::NoFrames;
    }
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_ || avcodec_parameters_to_context(codec_, par) < 0) {
        reason = "out of memory";
        close();
        return Result::NoFrames;
    }
    // The decoder itself refuses frames larger than the cap, whatever a packet says.
    codec_->max_pixels = static_cast<int64_t>(maxFrameSide) * maxFrameSide;
    codec_->thread_count = 1;
    err = avcodec_open2(codec_, decoder, nullptr);
    if (err < 0) {
        reason = avError(err);
        close();
        return Result::NoFrames;
    }
    width_ = par->width;
    height_ = par->height;

    // Frame count and duration as the AVI header gives them; estimated when missing.
    int64_t frames = stream->nb_frames;
    // The average frame rate is preferred; r_frame_rate is used when the average is unknown.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    int64_t durationMs = -1;
    // Milliseconds come from the stream's own duration, or else frames divided by rate. As a last
    // resort the container duration is used, which is in AV_TIME_BASE (microsecond) units.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0)
        durationMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    else if (frames > 0 && rate.num > 0 && rate.den > 0)
        durationMs = av_rescale_q(frames, av_inv_q(rate), AVRational{1, 1000});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        durationMs = format_->duration / (AV_TIME_BASE / 1000);
    // Frames are estimated from duration and rate: 10000 ms at 25 frames per second gives 250.
    if (frames <= 0 && durationMs > 0 && rate.num > 0 && rate.den > 0)
        frames = av_rescale_q(durationMs, AVRational{1, 1000}, av_inv_q(rate));
    frameCount_ = clampToInt(frames);
    // Whole milliseconds per frame: 250 frames over 10000 ms give 40. The result is 0 when either
    // value is unknown.
    frameDuration_ = frameCount_ > 0 && durationMs > 0 ? clampToInt(durationMs / frameCount_) : 0;

    // Rows are padded to rowBytes and stored bottom first, with kGuardBytes guard bytes after the
    // last row.
    pixels_.assign(static_cast<size_t>(rowBytes()) * height_ + kGuardBytes, 0);
    std::fill(pixels_.end() - static_cast<std::ptrdiff_t>(kGuardBytes), pixels_.end(), kGuardByte);
    // Width 100 gives 300 + 64 = 364 bytes, rounded up to a multiple of 64: a stride of 384.
    scaledStride_ = (width_ * 3 + scalerPadding + scalerAlign - 1) / scalerAlign * scalerAlign;
    // One spare row and the alignment slack: the last row's overrun and the start
    // rounded up to the alignment both stay inside.
    scaled_.assign(static_cast<size_t>(scaledStride_) * (height_ + 1) + scalerAlign, 0);
    // open succeeds only once frame 0 has been decoded, so an opened decoder has a frame to
    // return.
    if (!frame(0)) {
        reason = "the first frame cannot be decoded";
        close();
        return Result::NoFrames;
    }
    return Result::Opened;
}

bool FfmpegDecoder::guardIntact() const {
    // Before open or after close there are no guard bytes, so the check passes.
    if (pixels_.size() < kGuardBytes)
        return true;
    return std::all_of(pixels_.end() - static_cast<std::ptrdiff_t>(kGuardBytes), pixels_.end(),
                       [](unsigned char b) { return b == kGuardByte; });
}

bool FfmpegDecoder::rewind() {
    const AVStream* stream = format_->streams[stream_];
    int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // If seeking within the stream fails, a seek on the whole file to timestamp 0 is tried.
    // Flushing drops frames buffered from before the seek, and the counter restarts so the next
    // frame decoded counts as index 0.
    if (av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
        return false;
    avcodec_flush_buffers(codec_);
    decoded_ = -1;
    inputEnded_ = decoderEnded_ = false;
    return true;
}

void FfmpegDecoder::convert(const AVFrame* source) {
    // The scaler is reused while the source size and format stay the same. Output is always the
    // size found at open, so a frame of another size is scaled to it.
    scaler_ = sws_getCachedContext(scaler_, source->width, source->height,
                                   static_cast<AVPixelFormat>(source->format), width_, height_,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_)
        return;
    const auto misalign = reinterpret_cast<uintptr_t>(scaled_.data()) % scalerAlign;
    // Writing starts at the first 64-byte-aligned address; the extra scalerAlign bytes allocated
    // in open leave room for this shift.
    uint8_t* base = scaled_.data() + (misalign ? scalerAlign - misalign : 0);
    uint8_t* dst[4] = {base, nullptr, nullptr, nullptr};
    int dstStride[4] = {scaledStride_, 0, 0, 0};
    // If scaling fails, pixels_ keeps the previous frame.
    if (sws_scale(scaler_, source->data, source->linesize, 0, source->height, dst, dstStride) <= 0)
        return;
    // Our frame is bottom row first.
    const size_t row = static_cast<size_t>(width_) * 3;
    // Row y of the scaler's top-first image goes to row height - 1 - y. Only width * 3 bytes are
    // copied, so the row padding and the guard bytes stay untouched.
    for (int y = 0; y < height_; ++y)
        std::memcpy(pixels_.data() + static_cast<size_t>(height_ - 1 - y) * rowBytes(),
                    base + static_cast<size_t>(y) * scaledStride_, row);
}

// Returns true once any frame is received, even one with an out-of-range size that is not
// converted; pixels_ then keeps the previous picture. Frames are received first, and packets are
// read only on EAGAIN. errors counts failures in a row and resets when a packet is sent.
bool FfmpegDecoder::decodeNext() {
    int errors = 0;
    while (!decoderEnded_ && errors < maxErrorsInARow) {
        int err = avcodec_receive_frame(codec_, frame_);
        if (err == 0) {
            if (frame_->width > 0 && frame_->height > 0 && frame_->width <= maxFrameSide &&
                frame_->height <= maxFrameSide)
                convert(frame_);
            av_frame_unref(frame_);
            ++decoded_;
            return true;
        }
        if (err == AVERROR_EOF) {
            decoderEnded_ = true;
            break;
        }
        if (err != AVERROR(EAGAIN)) {
            ++errors;
            continue;
        }
        if (inputEnded_) {
            // Flushed and still asking for input: nothing more will come.
            decoderEnded_ = true;
            break;
        }
        // Any read error ends the input. A null packet is then sent once, so the codec hands out
        // the frames it still holds.
        err = av_read_frame(format_, packet_);
        if (err < 0) {
            inputEnded_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        // Packets of other streams are not sent to the codec, but they are still released.
        if (packet_->stream_index == stream_) {
            if (avcodec_send_packet(codec_, packet_) < 0)
                ++errors;
            else
                errors = 0;
        }
        av_packet_unref(packet_);
    }
    return false;
}

// Null until open has set up the codec.
const unsigned char* FfmpegDecoder::frame(int index) {
    if (!codec_)
        return nullptr;
    // An earlier index needs a rewind; if the seek fails, the current frame is returned instead.
    if (index < decoded_ && !rewind())
        return decoded_ >= 0 ? pixels_.data() : nullptr;
    // After frame 3, asking for 6 decodes 4, 5 and 6. Once the stream ends, decoded_ stays on the
    // last frame, which is then returned for any later index.
    while (decoded_ < index)
        if (!decodeNext())
            break;
    return decoded_ >= 0 ? pixels_.data() : nullptr;
}
