// Synthesised sound effects (WAV) and the menu theme (Ogg Vorbis).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "output.h"

namespace contentgen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// Small deterministic noise source, so every run writes the same bytes.
struct Lcg {
    // Generator state; the seed given at construction fixes the whole sequence.
    uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        // Keeps the top 24 bits of the state and maps them to [-1, 1); for example, s >> 8 equal
        // to 2^23 gives 0.0.
        return (s >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

// Scales so that the largest magnitude equals peak; an all-zero buffer is returned unchanged,
// which avoids dividing by zero.
std::vector<double> normalise(std::vector<double> x, double peak) {
    double m = 0;
    for (double v : x)
        m = std::max(m, std::fabs(v));
    if (m > 0)
        for (double& v : x)
            v *= peak / m;
    return x;
}

// Builds a mono 16-bit PCM WAV file in memory: a 44-byte header followed by little-endian samples.
std::vector<unsigned char> wav16(const std::vector<double>& samples, int rate) {
    std::vector<unsigned char> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    // Two bytes per mono sample; the RIFF size below adds the 36 header bytes that follow the RIFF
    // size field.
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + dataSize);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // fmt chunk: 16-byte body, PCM format, one channel, sample rate, byte rate of rate × 2, block
    // align 2, and 16 bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * 2));
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(dataSize);
    for (double v : samples)
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0))));
    return out;
}

// A soft, short interface click: a filtered noise tick and a high ping.
std::vector<double> click() {
    // 0.06 s at 44100 Hz gives 2646 samples.
    const int n = static_cast<int>(kRate * 0.06);
    std::vector<double> x(n);
    Lcg rng{12345};
    double lp = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        // One-pole low-pass on the noise: each step moves 35% of the way towards the new value,
        // which softens the tick.
        lp += 0.35 * (rng.next() - lp);
        double tick = lp * std::exp(-t * 900.0);
        double ping = std::sin(2 * kPi * 2400 * t) * std::exp(-t * 120.0) * 0.5;
        // Ramps over the first 40 samples so the sound does not start with a step.
        double fadeIn = std::min(1.0, i / 40.0);
        x[i] = (tick + ping) * fadeIn;
    }
    return normalise(x, 0.6);
}

// Two hard pieces knocking: a few damped modes of a small wooden disc.
std::vector<double> knock() {
    const int n = static_cast<int>(kRate * 0.18);
    std::vector<double> x(n);
    Lcg rng{777};
    // Each row holds a frequency in Hz, a decay rate per second and an amplitude.
    const double modes[4][3] = {{820, 38, 1.0}, {1930, 60, 0.55}, {3170, 90, 0.3}, {4650, 140, 0.15}};
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (auto& m : modes)
            v += m[2] * std::sin(2 * kPi * m[0] * t) * std::exp(-t * m[1]);
        v += rng.next() * std::exp(-t * 700.0) * 0.6;
        // Fades in over 20 samples for the same reason as the click.
        x[i] = v * std::min(1.0, i / 20.0);
    }
    return normalise(x, 0.7);
}

// A mine going off: a low thump under a short burst of darkening noise.
std::vector<double> blast() {
    const int n = static_cast<int>(kRate * 0.45);
    std::vector<double> x(n);
    Lcg rng{4242};
    double lp = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        // The noise's filter closes as the blast dies away.
        const double a = 0.5 * std::exp(-t * 6.0) + 0.02;
        lp += a * (rng.next() - lp);
        double noise = lp * std::exp(-t * 7.0);
        // The thump's pitch sweeps from 125 Hz at t = 0 down towards 55 Hz.
        double f = 55.0 + 70.0 * std::exp(-t * 18.0);
        double thump = std::sin(2 * kPi * f * t) * std::exp(-t * 9.0);
        // Fades in over 30 samples and out over the last 900 (about 20 ms), so the file ends at
        // silence.
        x[i] = (noise * 1.4 + thump) * std::min(1.0, i / 30.0) * std::min(1.0, (n - i) / 900.0);
    }
    return normalise(x, 0.8);
}

// A calm looping pad for the menus: four chords, stereo, 22.05 kHz.
std::vector<std::vector<float>> theme(int rate) {
    const double chords[4][4] = {{220.0, 261.63, 329.63, 392.0},
                                 {174.61, 220.0, 261.63, 349.23},
                                 {196.0, 246.94, 293.66, 392.0},
                                 {164.81, 207.65, 246.94, 329.63}};
    const double chordLen = 4.0;
    // Four 4-second chords make 16 s; at 22050 Hz that is 352800 frames per channel.
    const int n = static_cast<int>(rate * chordLen * 4);
    std::vector<std::vector<float>> ch(2, std::vector<float>(n));
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        int c = static_cast<int>(t / chordLen) % 4;
        double local = std::fmod(t, chordLen);
        // Ramps of 0.8 s at both ends of each chord; env is zero at every chord boundary, so chord
        // changes pass through silence.
        double env = std::min(1.0, local / 0.8) * std::min(1.0, (chordLen - local) / 0.8);
        double l = 0, r = 0;
        for (int k = 0; k < 4; ++k) {
            double f = chords[c][k];
            double v = std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * f * 2 * t + 0.5);
            // Spreads the voices from pan 0.3 (k = 0, leaning left) to 0.69 (k = 3, leaning
            // right); the left channel gets 1 - pan and the right gets pan.
            double pan = 0.3 + 0.13 * k;
            l += v * (1 - pan);
            r += v * pan;
        }
        // A slow bass note under each chord.
        double bass = std::sin(2 * kPi * chords[c][0] / 2 * t) * 0.8;
        // A 0.25 Hz swell between 0.7 and 1.0.
        double slow = 0.85 + 0.15 * std::sin(2 * kPi * 0.25 * t);
        ch[0][i] = static_cast<float>((l * 0.12 + bass * 0.15) * env * slow);
        ch[1][i] = static_cast<float>((r * 0.12 + bass * 0.15) * env * slow);
    }
    return ch;
}

// The match's own track: the same pad in a brighter key, over a soft pulse
// of eighths, so that it sits under the knocks of the pieces.
std::vector<std::vector<float>> matchTheme(int rate) {
    const double chords[4][4] = {{261.63, 329.63, 392.0, 493.88},
                                 {220.0, 277.18, 329.63, 440.0},
                                 {293.66, 349.23, 440.0, 523.25},
                                 {246.94, 311.13, 369.99, 493.88}};
    const double chordLen = 3.0;
    // Four 3-second chords make 12 s.
    const int n = static_cast<int>(rate * chordLen * 4);
    std::vector<std::vector<float>> ch(2, std::vector<float>(n));
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        int c = static_cast<int>(t / chordLen) % 4;
        double local = std::fmod(t, chordLen);
        double env = std::min(1.0, local / 0.5) * std::min(1.0, (chordLen - local) / 0.5);
        double l = 0, r = 0;
        for (int k = 0; k < 4; ++k) {
            double f = chords[c][k];
            double v = std::sin(2 * kPi * f * t) + 0.25 * std::sin(2 * kPi * f * 2 * t + 0.3);
            double pan = 0.25 + 0.16 * k;
            l += v * (1 - pan);
            r += v * pan;
        }
        // Eighths at 120 beats a minute: a short low blip each.
        double beat = std::fmod(t, 0.25);
        // The beat phase restarts every 0.25 s, so each restart begins a new exponentially
        // decaying blip an octave below the chord's first note.
        double pulse = std::sin(2 * kPi * chords[c][0] / 2 * t) * std::exp(-beat * 18.0);
        ch[0][i] = static_cast<float>((l * 0.09 + pulse * 0.22) * env);
        ch[1][i] = static_cast<float>((r * 0.09 + pulse * 0.22) * env);
    }
    return ch;
}

// Encodes planar float channels (one vector per channel, all the same length as ch[0]) as Ogg
// Vorbis at VBR quality 0.2; throws if the encoder cannot be set up.
std::vector<unsigned char> encodeOgg(const std::vector<std::vector<float>>& ch, int rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, static_cast<long>(ch.size()), rate, 0.2f) != 0)
        throw std::runtime_error("vorbis encoder setup failed");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "ZelvikFootball menu theme");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A constant serial number keeps the output bytes the same on every run.
    ogg_stream_init(&os, 20251213);
    std::vector<unsigned char> out;
    auto append = [&](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page pg;
    // Flushing here puts the three header packets on their own pages ahead of any audio.
    while (ogg_stream_flush(&os, &pg) != 0)
        append(pg);
    // Takes each finished block, analyses it, and moves the resulting packets into pages,
    // appending each page as soon as it fills.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &pg) != 0)
                    append(pg);
            }
        }
    };
    const size_t n = ch[0].size();
    const size_t chunk = 4096;
    // Feeds the encoder 4096 frames at a time, with a shorter final chunk; for example 352800
    // frames give 86 full chunks and 544 left over.
    for (size_t pos = 0; pos < n; pos += chunk) {
        size_t len = std::min(chunk, n - pos);
        float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(len));
        for (size_t c = 0; c < ch.size(); ++c)
            std::copy(ch[c].begin() + static_cast<long>(pos), ch[c].begin() + static_cast<long>(pos + len),
                      buf[c]);
        vorbis_analysis_wrote(&vd, static_cast<int>(len));
        drain();
    }
    // Writing zero frames marks the end of the input, so the final drain emits the last packets.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    // Writes out any partly filled last page.
    while (ogg_stream_flush(&os, &pg) != 0)
        append(pg);
    // Releases the encoder state in the reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

} // namespace

// Effects are written as 44.1 kHz WAV files and the themes as 22.05 kHz Ogg; each theme's rate
// must match the rate passed to encodeOgg.
void generateSounds(Output& out) {
    out.writeBinary("Data/Sound/click.wav", wav16(click(), kRate));
    out.writeBinary("Data/Sound/dib_dib.wav", wav16(knock(), kRate));
    out.writeBinary("Data/Sound/mine.wav", wav16(blast(), kRate));
    out.writeBinary("Data/Sound/menu_theme.ogg", encodeOgg(theme(22050), 22050));
    out.writeBinary("Data/Sound/match_theme.ogg", encodeOgg(matchTheme(22050), 22050));
}

} // namespace contentgen
