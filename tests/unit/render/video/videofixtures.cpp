/*
 * Writes the AVI fixtures with FFmpeg and provides the file helpers the video tests share.
 * writeTestVideo sets up an output context and encoder and draws each frame of the test picture in
 * RGB. It converts each frame to the encoder's pixel format with swscale and sends it to the
 * encoder, and Writer::drain moves finished packets into the file. Writer frees the FFmpeg objects
 * on every return path.
 */
#include "videofixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <fstream>
#include <sstream>

void TestPicture::rgbAt(int frame, int x, int y, int width, int height, unsigned char rgb[3]) {
    // The halves split at width / 2 and height / 2, so with an odd size the extra column or row
    // belongs to the right or bottom quarter: for width 5, x = 2 is already right.
    bool right = x >= width / 2, bottom = y >= height / 2;
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!bottom && !right)
        rgb[0] = 255;
    if (!bottom && right)
        rgb[1] = 255;
    if (bottom && !right)
        rgb[2] = 255;
    // The bottom-right quarter carries the frame index as a gray level; frame 3 gives 16.
    if (bottom && right)
        rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned char>(indexGray(frame));
}

namespace {
struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* rgb = nullptr;
    AVFrame* coded = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    AVStream* stream = nullptr;

    // The FFmpeg free functions used here accept pointers that are still null, so a Writer
    // abandoned after any step frees only what was made; the file is closed only when it was
    // opened.
    ~Writer() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&rgb);
        av_frame_free(&coded);
        avcodec_free_context(&enc);
        if (out && out->pb)
            avio_closep(&out->pb);
        avformat_free_context(out);
    }

    // Pulls every packet the encoder has ready; EAGAIN means it wants more input and EOF that it
    // has been flushed, and both end the loop without error.
    bool drain() {
        while (true) {
            int err = avcodec_receive_packet(enc, packet);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return true;
            if (err < 0)
                return false;
            // Packet times are in the encoder's 1/fps units, and the muxer may change the stream
            // time base when it writes the header, so they are rescaled before writing.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
    }
};
} // namespace

bool writeTestVideo(const std::string& path, int width, int height, int frames, int fps, FixtureCodec codec) {
    Writer w;
    if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str()) < 0)
        return false;
    const AVCodec* encoder = avcodec_find_encoder(codec == FixtureCodec::Raw     ? AV_CODEC_ID_RAWVIDEO
                                                  : codec == FixtureCodec::Mjpeg ? AV_CODEC_ID_MJPEG
                                                                                 : AV_CODEC_ID_MPEG4);
    if (!encoder)
        return false;
    w.stream = avformat_new_stream(w.out, nullptr);
    w.enc = avcodec_alloc_context3(encoder);
    w.enc->width = width;
    w.enc->height = height;
    w.enc->time_base = AVRational{1, fps};
    w.enc->framerate = AVRational{fps, 1};
    // Raw frames are stored as BGR24, MJPEG uses full-range YUV 4:2:0 and MPEG-4 the usual YUV
    // 4:2:0.
    w.enc->pix_fmt = codec == FixtureCodec::Raw     ? AV_PIX_FMT_BGR24
                     : codec == FixtureCodec::Mjpeg ? AV_PIX_FMT_YUVJ420P
                                                    : AV_PIX_FMT_YUV420P;
    if (codec == FixtureCodec::Mjpeg) {
        // A fixed quantiser of 2 keeps MJPEG quality high and constant, so the colour tests can
        // use a fixed tolerance.
        w.enc->flags |= AV_CODEC_FLAG_QSCALE;
        w.enc->global_quality = FF_QP2LAMBDA * 2;
    }
    if (w.out->oformat->flags & AVFMT_GLOBALHEADER)
        w.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder is opened before its parameters are copied to the stream, because opening can
    // fill in fields such as extradata.
    if (avcodec_open2(w.enc, encoder, nullptr) < 0)
        return false;
    avcodec_parameters_from_context(w.stream->codecpar, w.enc);
    w.stream->time_base = w.enc->time_base;
    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(w.out, nullptr) < 0)
        return false;

    w.rgb = av_frame_alloc();
    w.rgb->format = AV_PIX_FMT_RGB24;
    w.rgb->width = width;
    w.rgb->height = height;
    w.coded = av_frame_alloc();
    w.coded->format = w.enc->pix_fmt;
    w.coded->width = width;
    w.coded->height = height;
    w.packet = av_packet_alloc();
    if (av_frame_get_buffer(w.rgb, 0) < 0 || av_frame_get_buffer(w.coded, 0) < 0)
        return false;
    // Point sampling at equal sizes converts colours without blending neighbouring pixels across
    // the quarter borders.
    w.sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, w.enc->pix_fmt, SWS_POINT, nullptr,
                           nullptr, nullptr);
    if (!w.sws)
        return false;

    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                TestPicture::rgbAt(i, x, y, width, height, w.rgb->data[0] + y * w.rgb->linesize[0] + 3 * x);
        // The encoder may still hold references to the previous frame's buffers, so the frame is
        // made writable before sws_scale fills it.
        av_frame_make_writable(w.coded);
        sws_scale(w.sws, w.rgb->data, w.rgb->linesize, 0, height, w.coded->data, w.coded->linesize);
        // pts counts frames, matching the 1/fps encoder time base.
        w.coded->pts = i;
        if (avcodec_send_frame(w.enc, w.coded) < 0 || !w.drain())
            return false;
    }
    // A null frame flushes the encoder, and the final drain writes the packets it still held.
    avcodec_send_frame(w.enc, nullptr);
    if (!w.drain())
        return false;
    return av_write_trailer(w.out) == 0;
}

std::string makeVideoTempDir() {
    char pattern[] = "/tmp/zf_video_XXXXXX";
    const char* dir = mkdtemp(pattern);
    // Returns /tmp itself when no folder could be created.
    return dir ? dir : "/tmp";
}

std::string readFileBytes(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
