// The program icon in the sizes desktops ask for: the table seen from above in
// its wooden frame, a blue and a red piece and the ball on the centre spot.
#include <algorithm>
#include <string>

#include "output.h"
#include "paint.h"

namespace contentgen {

namespace {

Image iconImage(int size) {
    const float s = static_cast<float>(size);
    Image img(size, size, rgb(0, 0, 0, 0));
    const bool detailed = size >= 32;

    // Wooden frame, a little lighter at the top as if lit from above.
    const float m = std::max(0.5f, 0.03f * s);
    fillRoundRect(img, m, m, s - m, s - m, 0.16f * s, rgb(0.30f, 0.16f, 0.07f));
    fillRoundRect(img, m + 0.02f * s, m + 0.015f * s, s - m - 0.02f * s, s - m - 0.03f * s, 0.15f * s,
                  rgb(0.55f, 0.32f, 0.14f));

    // The field with mown stripes across it.
    const float inset = std::max(2.0f, 0.11f * s);
    const float fx0 = inset, fy0 = inset, fx1 = s - inset, fy1 = s - inset;
    const float fr = 0.07f * s;
    fillRoundRect(img, fx0, fy0, fx1, fy1, fr, rgb(0.11f, 0.42f, 0.17f));
    if (detailed) {
        const int bands = 8;
        const float bh = (fy1 - fy0) / bands;
        for (int b = 1; b < bands; b += 2) {
            float y0 = std::max(fy0 + fr, fy0 + b * bh), y1 = std::min(fy1 - fr, fy0 + (b + 1) * bh);
            if (y1 > y0)
                fillRect(img, fx0, y0, fx1, y1, rgb(0.15f, 0.52f, 0.22f));
        }
    }

    // Markings: halfway line and centre circle; goal areas on the large icons.
    const Color line = rgb(0.96f, 0.97f, 0.94f, 0.9f);
    const float lw = std::max(1.0f, 0.022f * s);
    const float cx = s * 0.5f, cy = s * 0.5f;
    drawLine(img, fx0, cy, fx1, cy, lw, line);
    if (detailed) {
        strokeCircle(img, cx, cy, 0.15f * s, lw, line);
        const float gw = 0.34f * s, gh = 0.10f * s;
        strokeRoundRect(img, cx - gw / 2, fy0, cx + gw / 2, fy0 + gh, 0.0f, lw, line);
        strokeRoundRect(img, cx - gw / 2, fy1 - gh, cx + gw / 2, fy1, 0.0f, lw, line);
    }

    // Pieces: a dark rim, the face and a highlight, with a soft shadow below.
    auto piece = [&](float px, float py, float r, const Color& face) {
        fillCircle(img, px + 0.06f * r, py + 0.1f * r, r * 1.02f, rgb(0, 0, 0, 0.35f));
        fillCircle(img, px, py, r, scale(face, 0.55f));
        fillCircle(img, px, py, r * 0.78f, face);
        if (detailed)
            fillCircle(img, px - 0.28f * r, py - 0.3f * r, r * 0.22f, rgb(1, 1, 1, 0.55f));
    };
    piece(0.34f * s, 0.71f * s, 0.15f * s, rgb(0.12f, 0.32f, 0.95f));
    piece(0.67f * s, 0.29f * s, 0.15f * s, rgb(0.92f, 0.14f, 0.12f));

    // The ball, white with a grey edge so that it reads on the line.
    const float br = std::max(1.2f, 0.075f * s);
    fillCircle(img, cx, cy, br, rgb(0.55f, 0.57f, 0.6f));
    fillCircle(img, cx, cy, br * 0.8f, rgb(0.98f, 0.98f, 0.98f));
    return img;
}

} // namespace

void generateIcons(Output& out) {
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        out.writeBinary("packaging/icons/zelvikfootball-" + std::to_string(size) + ".png",
                        encodePNG(iconImage(size), true));
}

} // namespace contentgen
