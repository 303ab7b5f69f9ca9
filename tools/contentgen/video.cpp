// The intro: a short title animation rendered frame by frame and encoded by ffmpeg.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "output.h"
#include "paint.h"

namespace contentgen {

namespace {

constexpr float kPi = 3.14159265358979f;
// The clip is 640 by 480 at 25 frames a second, so the 100 frames run four seconds, and the last
// fade ends exactly at t = 4.0.
constexpr int kW = 640, kH = 480, kFps = 25, kFrames = 100;

// Smoothstep: t is clamped to [0, 1] and bent into an S-curve with zero slope at both ends; t =
// 0.25 gives 0.15625 and t = 0.5 gives 0.5. The clamp keeps each phase below at 0 before its start
// and holds it at 1 after its end.
float ease(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Frame i is drawn at t = i / 25 s in layers that paint over each other: background glow, table,
// ball, pieces, text, then the fade.
Image frame(int i) {
    const float t = static_cast<float>(i) / kFps;
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Offsets are taken from a point at the horizontal centre and 30% down, scaled by the
            // image size. The glow is 1 there and falls off as a Gaussian, blending the dark
            // colour toward the blue one.
            float dx = (x - kW * 0.5f) / kW, dy = (y - kH * 0.3f) / kH;
            float glow = std::exp(-(dx * dx * 4 + dy * dy * 6));
            img.set(x, y, mix(rgb(0.02f, 0.03f, 0.07f), rgb(0.12f, 0.24f, 0.42f), glow));
        }
    // The table in perspective, rising into view.
    float rise = ease(t / 1.2f);
    // top starts at 1.05 kH, below the frame, and reaches 0.6 kH once rise is 1 at t = 1.2 s;
    // bottom stays below the frame, so the near edge is never seen.
    float top = kH * (1.05f - 0.45f * rise), bottom = kH * 1.1f;
    // u runs 0 to 1 across the table and v from the far edge (0) to the near edge (1). The width
    // grows from 0.4 kW at v = 0 to 1.1 kW at v = 1; for u = 0 and v = 0, x = 320 - 0.5 * 2 * 0.2
    // * 640 = 192.
    auto X = [&](float u, float v) { return kW * 0.5f + (u - 0.5f) * 2 * (0.2f + 0.35f * v) * kW; };
    auto Y = [&](float v) { return top + (bottom - top) * v; };
    fillPolygon(img, {{X(0, 0), Y(0)}, {X(1, 0), Y(0)}, {X(1, 1), Y(1)}, {X(0, 1), Y(1)}},
                rgb(0.1f, 0.42f, 0.18f));
    Color line = rgb(0.92f, 0.96f, 0.92f, 0.85f);
    drawLine(img, X(0, 0), Y(0), X(1, 0), Y(0), 2, line);
    drawLine(img, X(0, 0), Y(0), X(0, 1), Y(1), 2, line);
    drawLine(img, X(1, 0), Y(0), X(1, 1), Y(1), 2, line);
    drawLine(img, X(0, 0.45f), Y(0.45f), X(1, 0.45f), Y(0.45f), 2, line);
    // The ball rolls in from the left and stops on the centre spot.
    float roll = ease((t - 0.6f) / 1.4f);
    // roll goes from 0 to 1 between t = 0.6 and 2.0 s, taking u from -0.3, left of the table, to
    // 0.5 on the v = 0.45 line, with the ball 9 px above it.
    float bx = X(-0.3f + 0.8f * roll, 0.45f), by = Y(0.45f) - 9;
    // The shadow is drawn first, offset down and right and translucent, so the ball covers most of
    // it.
    fillCircle(img, bx + 3, by + 8, 10, rgb(0, 0, 0, 0.35f));
    fillCircle(img, bx, by, 11, rgb(0.98f, 0.98f, 0.98f));
    // The arc turns 9 radians over the whole roll and stops when the ball does.
    float spin = roll * 9.0f;
    strokeArc(img, bx, by, 6, 2.5f, spin, spin + 2.2f, rgb(0.25f, 0.25f, 0.28f));
    // Pieces of both sides slide into their places.
    float slide = ease((t - 1.0f) / 1.0f);
    // Before the slide starts the blue piece sits 80 px lower and the red one 40 px higher; both
    // reach their places at t = 2.0 s.
    fillCircle(img, X(0.3f, 0.75f), Y(0.75f) - 10 + (1 - slide) * 80, 18, rgb(0.15f, 0.35f, 0.95f));
    fillCircle(img, X(0.7f, 0.2f), Y(0.2f) - 8 - (1 - slide) * 40, 14, rgb(0.9f, 0.15f, 0.12f));
    // Title and subtitle fade in.
    float title = ease((t - 1.4f) / 0.9f);
    if (title > 0) {
        // The title shrinks from 68 px to 54 px as it fades in; its shadow copy, offset 3 px and 4
        // px, is drawn first at 40% of its opacity.
        int size = static_cast<int>(54 + 14 * (1 - title));
        drawText(img, "ZELVIK FOOTBALL", kW * 0.5f + 3, 150 + 4, size, rgb(0, 0, 0, 0.4f * title),
                 Align::Center);
        drawText(img, "ZELVIK FOOTBALL", kW * 0.5f, 150, size, rgb(0.97f, 0.98f, 1.0f, title), Align::Center);
    }
    float sub = ease((t - 2.3f) / 0.7f);
    if (sub > 0)
        drawText(img, "the table football game", kW * 0.5f, 196, 22, rgb(1.0f, 0.8f, 0.25f, sub),
                 Align::Center, false);
    // Fade to black at the end.
    float out = ease((t - 3.5f) / 0.5f);
    // Over the last half second the black rectangle goes from clear to opaque.
    if (out > 0)
        fillRect(img, 0, 0, kW, kH, rgb(0, 0, 0, out));
    (void)kPi;
    return img;
}

} // namespace

void generateVideo(Output& out) {
    const std::string rel = "Data/video/intro.avi";
    const std::string path = out.prepare(rel);
    // Raw video input has no header, so the size and rate given here must match what frame and
    // rgbBytes produce, 640x480 RGB24 at 25 frames a second.
    const std::string cmd =
        "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(kW) + "x" +
        std::to_string(kH) + " -r " + std::to_string(kFps) +
        " -i - -c:v mpeg4 -q:v 3 -pix_fmt yuv420p -threads 1 -fflags +bitexact -flags:v +bitexact"
        " -map_metadata -1 '" +
        path + "'";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe)
        throw std::runtime_error("cannot start ffmpeg");
    for (int i = 0; i < kFrames; ++i) {
        std::vector<unsigned char> bytes = rgbBytes(frame(i));
        // A short write means ffmpeg stopped reading; the pipe is still closed before throwing, so
        // the child process is waited for.
        if (std::fwrite(bytes.data(), 1, bytes.size(), pipe) != bytes.size()) {
            pclose(pipe);
            throw std::runtime_error("ffmpeg stopped reading frames");
        }
    }
    // pclose returns ffmpeg's exit status, so a failed encode shows only here, after every frame
    // has been written.
    if (pclose(pipe) != 0)
        throw std::runtime_error("ffmpeg failed to encode " + rel);
    // The file is noted only after ffmpeg has exited with success.
    out.note(rel);
}

} // namespace contentgen
