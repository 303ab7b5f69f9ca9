/*
 * Generates test audio and inspects what OpenAL Soft's wave driver records. A test builds a tone
 * with sineTone, stores it with writeWav or writeOgg, runs playback through runIsolated with the
 * environment from waveWriterEnv, then parses the output with readRecording and measures it with
 * peak, loudSeconds and dominantHz. The little-endian put and get helpers are shared by the WAV
 * writer and reader. runIsolated forks, so each child starts from the parent's state, and its
 * result comes back only through the exit status.
 */
#include "soundfixtures.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::vector<int16_t> sineTone(double hz, double seconds, int rate, int channels, double amplitude) {
    const double pi = 3.14159265358979323846;
    // The frame count is truncated; for example 0.5 s at 22050 Hz gives 11025 frames, and the
    // output holds frames times channels values.
    size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out;
    out.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        // An amplitude of 1 maps the sine's peak to 32767; the same value is pushed once for each
        // channel.
        auto v = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * pi * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            out.push_back(v);
    }
    return out;
}

namespace {
// Least significant byte first, as RIFF fields are stored.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
// Reads from byte at+3 down to at, so s[at] ends up in the lowest byte; there is no bounds check,
// and readRecording checks sizes before each call.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}
uint16_t get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}
} // namespace

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields an empty string, which readRecording then treats as not
// RIFF.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    std::string s = "RIFF";
    // The RIFF size counts everything after its own 8-byte header: 36 header bytes plus the data.
    put32(s, static_cast<uint32_t>(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, static_cast<uint16_t>(channels));
    put32(s, static_cast<uint32_t>(rate));
    // Byte rate and block align for 16-bit samples; for example 8000 Hz stereo gives 32000 and 4.
    put32(s, static_cast<uint32_t>(rate * channels * 2));
    put16(s, static_cast<uint16_t>(channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, static_cast<uint32_t>(data.size()));
    s += data;
    writeBytes(path, s);
}

void writeOgg(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at quality 0.4; on refusal the truncated file is left empty.
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        ADD_FAILURE() << "vorbis encoder refused " << channels << " channels at " << rate;
        return;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto writePage = [&] {
        out.write(reinterpret_cast<const char*>(page.header), page.header_len);
        out.write(reinterpret_cast<const char*>(page.body), page.body_len);
    };
    // Flushing puts the three header packets on their own pages before any audio page, as Ogg
    // Vorbis streams expect.
    while (ogg_stream_flush(&os, &page))
        writePage();

    size_t frames = samples.size() / channels;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        // At most 1024 frames per pass; for example 11025 frames give ten full blocks, then 785,
        // then a pass with 0.
        size_t n = std::min<size_t>(1024, frames - pos);
        if (n == 0) {
            // A zero-length write tells the encoder the input has ended, so it emits the last
            // blocks and marks the end of the stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = samples[(pos + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &page)) {
                    writePage();
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        // After the end has been signalled, remaining partial pages are flushed; eos is set
        // regardless, so the loop ends even if no end-of-stream page came out.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page)) {
                writePage();
                if (ogg_page_eos(&page))
                    eos = true;
            }
            eos = true;
        }
    }
    // State is cleared in the reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

Recording readRecording(const std::string& path) {
    Recording r;
    std::string s = readBytes(path);
    // 12 bytes hold the RIFF tag, its size and the WAVE tag; anything shorter or different returns
    // ok false.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        return r;
    int bits = 0, tag = 0;
    size_t at = 12;
    while (at + 8 <= s.size()) {
        std::string id = s.substr(at, 4);
        uint32_t len = get32(s, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= s.size()) {
            tag = get16(s, body);
            r.channels = get16(s, body + 2);
            r.rate = static_cast<int>(get32(s, body + 4));
            bits = get16(s, body + 14);
            // For WAVE_FORMAT_EXTENSIBLE the real format tag is the first two bytes of the
            // subformat at offset 24 of the format body.
            if (tag == 0xFFFE && body + 26 <= s.size())
                tag = get16(s, body + 24);
        } else if (id == "data") {
            // The writer fills in the length on close; read to the end either way.
            size_t end = len == 0 ? s.size() : std::min(s.size(), body + len);
            // A data chunk before any format chunk leaves channels at 0, so the reader gives up
            // before dividing by it.
            if (r.channels <= 0)
                return r;
            // For example stereo 16-bit gives 4 bytes per frame; a partial last frame is skipped
            // by the loop condition.
            size_t frameBytes = static_cast<size_t>(r.channels) * (bits / 8);
            for (size_t f = body; f + frameBytes <= end; f += frameBytes) {
                float sum = 0;
                for (int c = 0; c < r.channels; ++c) {
                    size_t p = f + c * (bits / 8);
                    // Only 16-bit integer PCM, 32-bit float and unsigned 8-bit PCM are read; the
                    // same test fails on the first channel of the first frame, so an unsupported
                    // format returns with no samples and ok false.
                    if (bits == 16 && tag == 1) {
                        sum += static_cast<int16_t>(get16(s, p)) / 32768.0f;
                    } else if (bits == 32 && tag == 3) {
                        uint32_t u = get32(s, p);
                        float v;
                        std::memcpy(&v, &u, 4);
                        sum += v;
                    } else if (bits == 8 && tag == 1) {
                        sum += (static_cast<unsigned char>(s[p]) - 128) / 128.0f;
                    } else {
                        return r;
                    }
                }
                // Channels are averaged into one mono value, so identical stereo channels give
                // that channel's value.
                r.samples.push_back(sum / r.channels);
            }
            r.ok = true;
            return r;
        }
        // Chunks of odd length carry one pad byte; for example a length of 3 puts the next chunk
        // at body + 4.
        at = body + len + (len & 1);
    }
    return r;
}

float Recording::peak() const {
    float p = 0;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}

double Recording::loudSeconds(float threshold) const {
    if (rate <= 0)
        return 0;
    // Windows are rate/100 samples, 10 ms each; for example 441 at 44100 Hz. A partial last window
    // is not counted.
    size_t window = static_cast<size_t>(rate / 100);
    size_t loud = 0;
    for (size_t w = 0; w + window <= samples.size(); w += window) {
        float p = 0;
        for (size_t i = w; i < w + window; ++i)
            p = std::max(p, std::fabs(samples[i]));
        if (p > threshold)
            ++loud;
    }
    return loud * 0.01;
}

double Recording::dominantHz(float threshold) const {
    // first starts past the end and last at 0, so with no loud sample, or just one, first >= last
    // and the result is 0.
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last || rate <= 0)
        return 0;
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    // Two sign changes make one cycle, divided by the span's length in seconds; for example about
    // 1200 crossings over one second give 600 Hz.
    return crossings / 2.0 / ((last - first) / static_cast<double>(rate));
}

std::string makeTempDir() {
    char pattern[] = "/tmp/zf_audio_XXXXXX";
    const char* dir = mkdtemp(pattern);
    // mkdtemp replaces the Xs with a unique name; if it fails, "/tmp" itself is returned.
    return dir ? dir : "/tmp";
}

std::string runIsolated(const std::map<std::string, std::string>& env, const std::function<void()>& body,
                        int timeoutSeconds) {
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        // Variables are set only in the child, so the parent's environment stays as it was.
        for (const auto& kv : env)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        body();
        // HasFailure sees every failure the child recorded, including ASSERTs that only returned
        // from body; _exit then ends the child without running the exit handlers it inherited.
        bool failed = ::testing::Test::HasFailure();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(failed ? 1 : 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    // Polls every 5 ms; past the deadline the child is killed and reaped, so no zombie is left.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "the child hung and was killed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status))
        return "the child crashed with signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "the child's checks failed (see above)";
    return "";
}

std::map<std::string, std::string> waveWriterEnv(const std::string& dir, const std::string& recording) {
    std::string conf = dir + "/alsoft.conf";
    // OpenAL Soft is told to mix at 44100 Hz, stereo, 16-bit integer, and its wave driver to write
    // to the given file; the returned variables pick that driver and configuration and set its log
    // level to 0.
    writeBytes(conf, "[general]\nfrequency=44100\nchannels=stereo\nsample-type=int16\n"
                     "[wave]\nfile=" +
                         recording + "\n");
    return {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", conf}, {"ALSOFT_LOGLEVEL", "0"}};
}
