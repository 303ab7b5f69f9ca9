// Textures of the table, the scenery, the models and the cursors.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "output.h"
#include "paint.h"
#include "pitch.h"

namespace contentgen {

namespace {

constexpr float kPi = 3.14159265358979f;

void writeTga(Output& out, const std::string& name, const Image& img, bool alpha = false) {
    out.writeBinary("Data/textures/" + name, encodeTGA(img, alpha, TgaRows::TopFirst));
}

void writePng(Output& out, const std::string& name, const Image& img) {
    out.writeBinary("Data/textures/" + name, encodePNG(img, false));
}

// Writes f(x, y) into r, g and b alike, so the red channel that normalMapFromHeight reads holds
// the height.
Image heightToGray(int w, int h, const std::function<float(int, int)>& f) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = f(x, y);
            img.set(x, y, rgb(v, v, v));
        }
    return img;
}

// ---- the playing field ----

Image feltImage(int size) {
    Image img(size, size);
    const Color dark = rgb(0.10f, 0.36f, 0.15f), light = rgb(0.16f, 0.48f, 0.21f);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The pixel centre is mapped to field units along y, so the texture's rows cover the
            // whole 1200-unit length.
            float fy = (y + 0.5f) / size * kFieldHeight;
            // Mown stripes across the table, broken up by soft cloudy noise.
            int band = static_cast<int>(fy / (kFieldHeight / 12.0f));
            float stripe = (band % 2 == 0) ? 0.0f : 1.0f;
            // The period size/64 matches the x/64 scaling, so the clouds tile; at size 1024 the
            // coordinates run 0..16 with period 16.
            float cloud = fbm(x / 64.0f, y / 64.0f, size / 64, 4, 11);
            float grain = periodicNoise(x * 0.9f, y * 0.9f, static_cast<int>(size * 0.9f), 12);
            float t = std::clamp(0.35f * stripe + 0.45f * cloud + 0.15f * grain, 0.0f, 1.0f);
            img.set(x, y, mix(dark, light, t));
        }
    // Field markings, evaluated in field units so they stay round on the non-square table.
    const PitchMarkings marks = pitchMarkings();
    // Field units per pixel; the texture is square but the field is 900 × 1200, so at size 1024 sx
    // is about 0.88 and sy about 1.17.
    const float sx = kFieldWidth / size, sy = kFieldHeight / size;
    // The coarser of the two pixel sizes is the antialiasing width, so a line's edge fades over
    // about one pixel in that direction.
    const float px = std::max(sx, sy);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float fx = (x + 0.5f) * sx, fy = (y + 0.5f) * sy;
            // Distance to the line's edge, negative inside the 5-unit line.
            float d = marks.distance(fx, fy) - kLineWidth * 0.5f;
            // Coverage goes from 1 at d ≤ -px/2 to 0 at d ≥ px/2; exactly on the edge (d = 0) it
            // is 0.5.
            float k = std::clamp(0.5f - d / px, 0.0f, 1.0f);
            if (k > 0)
                img.blend(x, y, rgb(0.93f, 0.95f, 0.9f), k * 0.92f);
        }
    return img;
}

Image feltNormals(int size) {
    Image h = heightToGray(size, size, [&](int x, int y) {
        // Both layers tile at the image size: x × 0.5 with period size/2, and x with period size.
        return 0.6f * periodicNoise(x * 0.5f, y * 0.5f, size / 2, 21) + 0.4f * periodicNoise(x, y, size, 22);
    });
    return normalMapFromHeight(h, 0.3f);
}

// Seamless planks with the grain along x.
float woodHeight(int x, int y, int size, unsigned seed) {
    // Coordinates normalised to 0..1, so each period below is tied to the tile.
    float fx = static_cast<float>(x) / size, fy = static_cast<float>(y) / size;
    // Warp bends the grain lines; fx × 2 runs 0..2 with period 2, so it wraps at the tile edge.
    float warp = fbm(fx * 2, fy * 8, 2, 3, seed) * 1.2f;
    // 24 grain stripes down the tile, shifted by the warp; the cube below narrows the bright
    // peaks.
    float grain = 0.5f + 0.5f * std::sin((fy * 24.0f + warp) * 2 * kPi);
    grain = std::pow(grain, 3.0f);
    // fx × 128 with period 16 repeats 8 times across the tile, and fy × 16 spans one period, so
    // the tile stays seamless.
    float fine = periodicNoise(fx * 128, fy * 16, 16, seed + 7);
    int plank = static_cast<int>(fy * 4);
    // Zeroes the height within 0.012 of a plank boundary; at size 256 that is |y - 64k| < 0.77,
    // one dark row per seam, including y = 0.
    float seam = std::fabs(fy * 4 - std::round(fy * 4)) < 0.012f ? 0.0f : 1.0f;
    // One noise sample per plank gives each plank its own shade.
    float tone = periodicNoise(static_cast<float>(plank) * 3.1f, 0.5f, 16, seed + 3);
    return seam * (0.55f * grain + 0.25f * fine + 0.2f * tone);
}

Image woodImage(int size, Color dark, Color light, unsigned seed) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.set(x, y, mix(dark, light, woodHeight(x, y, size, seed)));
    return img;
}

Image woodNormals(int size, unsigned seed) {
    // Uses the same height function and seed as woodImage, so the normals line up with the
    // colours.
    return normalMapFromHeight(
        heightToGray(size, size, [&](int x, int y) { return woodHeight(x, y, size, seed); }), 2.0f);
}

// ---- scenery ----

Image skyImage(int w, int h) {
    Image img(w, h);
    const Color zenith = rgb(0.12f, 0.32f, 0.68f), horizon = rgb(0.70f, 0.84f, 0.95f);
    // The horizon sits at 90/102 of the height (about row 452 of 512); sky is above it, hills
    // below.
    const float horizonRow = h * (90.0f / 102.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c;
            if (y < horizonRow) {
                float t = y / horizonRow;
                // The exponent 1.6 holds the zenith colour longer before it brightens.
                c = mix(zenith, horizon, std::pow(t, 1.6f));
                // Clouds thin out towards the zenith.
                float n = fbm(x / 128.0f, y / 64.0f, w / 128, 5, 31);
                // Only noise above 0.52 becomes cloud; the factor 3.2 reaches full cover at about
                // 0.83, and the cover is scaled from 0.35 at the top row to 1 at the horizon.
                float cover = std::clamp((n - 0.52f) * 3.2f, 0.0f, 1.0f) * (0.35f + 0.65f * t);
                c = mix(c, rgb(0.97f, 0.97f, 0.99f), cover * 0.85f);
            } else {
                // Distant hills and haze below the horizon.
                float hill = fbm(x / 64.0f, 0.5f, w / 64, 3, 41);
                // The hill outline lies 4 rows below the horizon, raised by up to 14 rows of
                // noise; the rows above it keep the horizon colour.
                float top = horizonRow + 4 - hill * 14;
                c = y < top
                        ? horizon
                        : mix(rgb(0.30f, 0.42f, 0.30f), rgb(0.18f, 0.26f, 0.18f), (y - top) / (h - top + 1));
            }
            img.set(x, y, c);
        }
    return img;
}

Image grassImage(int size) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = fbm(x / 32.0f, y / 32.0f, size / 32, 4, 51);
            // Scaling y by 0.25 stretches the noise vertically into streaks.
            float blade = periodicNoise(x * 1.0f, y * 0.25f, size, 52);
            img.set(x, y, mix(rgb(0.16f, 0.30f, 0.10f), rgb(0.33f, 0.50f, 0.20f), 0.6f * n + 0.4f * blade));
        }
    return img;
}

// Rows of spectators in team colours for the stands, tiling in both directions.
Image crowdImage(int w, int h) {
    Image img(w, h, rgb(0.08f, 0.08f, 0.1f));
    const Color shirts[] = {rgb(0.15f, 0.35f, 0.95f), rgb(0.9f, 0.15f, 0.12f), rgb(0.95f, 0.95f, 0.95f),
                            rgb(0.95f, 0.8f, 0.2f),   rgb(0.2f, 0.2f, 0.25f),  rgb(0.3f, 0.6f, 0.35f)};
    const int rows = 8, seats = 32;
    for (int r = 0; r < rows; ++r) {
        float y0 = static_cast<float>(r * h) / rows;
        // A lighter step strip across the bottom fifth of each row.
        fillRect(img, 0, y0 + h / rows * 0.8f, static_cast<float>(w), y0 + h / rows, rgb(0.35f, 0.36f, 0.4f));
        for (int s = 0; s < seats; ++s) {
            float n = periodicNoise(s * 1.7f, r * 2.3f, 64, 201);
            float side = periodicNoise(s * 0.21f, 0.5f, 8, 202); // blue fans on one side, red on the other
            // Below 0.6 the shirt is blue or red, chosen by the slowly varying side noise;
            // otherwise n × 97 mod 6 picks any of the six shirts.
            int pick = n < 0.6f ? (side < 0.5f ? 0 : 1) : static_cast<int>(n * 97) % 6;
            // Odd rows shift half a seat, so the heads stagger from row to row.
            float cx = (s + 0.5f + (r % 2) * 0.5f) * w / seats;
            float cy = y0 + h / rows * 0.5f;
            fillRoundRect(img, cx - w / seats * 0.32f, cy - h / rows * 0.05f, cx + w / seats * 0.32f,
                          cy + h / rows * 0.32f, 3, shirts[pick]);
            fillCircle(img, cx, cy - h / rows * 0.16f, w / seats * 0.17f, rgb(0.85f, 0.68f, 0.55f));
        }
    }
    return img;
}

Image dibImage(int size) {
    Image img(size, size, rgb(0.97f, 0.97f, 0.97f));
    float c = size * 0.5f;
    // Embossed rings and a star: they darken the team colour a little.
    strokeCircle(img, c, c, size * 0.47f, size * 0.02f, rgb(0.7f, 0.7f, 0.72f));
    strokeCircle(img, c, c, size * 0.36f, size * 0.012f, rgb(0.78f, 0.78f, 0.8f));
    std::vector<std::pair<float, float>> star;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36° apart, starting straight up (y grows downwards) and alternating between
        // an outer radius of 0.2 × size and an inner radius of 0.085 × size.
        float a = -kPi / 2 + kPi * i / 5;
        float r = (i % 2 == 0) ? size * 0.2f : size * 0.085f;
        star.push_back({c + r * std::cos(a), c + r * std::sin(a)});
    }
    fillPolygon(img, star, rgb(0.82f, 0.82f, 0.85f));
    return img;
}

Image dibNormals(int size) {
    Image rings = dibImage(size);
    // Height is 1 minus red, so the white base (0.97) sits at 0.03 and the grey rings and star
    // stand higher; the 0.7 outer ring, for example, is at 0.3.
    Image h = heightToGray(size, size, [&](int x, int y) { return 1.0f - rings.get(x, y).r; });
    return normalMapFromHeight(h, 3.0f);
}

Image gradientImage(int w, int h, Color top, Color mid, Color bottom) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        float t = (y + 0.5f) / h;
        // Blends top to mid over the upper half and mid to bottom over the lower half.
        Color c = t < 0.5f ? mix(top, mid, t * 2) : mix(mid, bottom, (t - 0.5f) * 2);
        for (int x = 0; x < w; ++x) {
            // A horizontal ripple plus faint noise, added equally to every channel so only
            // brightness changes.
            float sheen = 0.06f * std::sin(x * 0.35f) + 0.04f * periodicNoise(x * 0.5f, y * 0.05f, w, 61);
            img.set(x, y, rgb(c.r + sheen, c.g + sheen, c.b + sheen));
        }
    }
    return img;
}

Image columnImage() {
    Image img(64, 256, rgb(0.95f, 0.95f, 0.93f));
    // Row 0 is the top of the column: red bands near the top, a dark foot.
    fillRect(img, 0, 20, 64, 44, rgb(0.8f, 0.1f, 0.1f));
    fillRect(img, 0, 60, 64, 72, rgb(0.8f, 0.1f, 0.1f));
    fillRect(img, 0, 236, 64, 256, rgb(0.2f, 0.2f, 0.22f));
    return img;
}

Image mineImage() {
    Image img(128, 128, rgb(0.2f, 0.21f, 0.23f));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Hazard stripes around the equator of the shell.
            if (y > 54 && y < 74 && ((x + y) / 8) % 2 == 0)
                img.set(x, y, rgb(0.95f, 0.75f, 0.1f));
            else {
                float n = periodicNoise(x * 0.25f, y * 0.25f, 32, 71) * 0.1f;
                img.set(x, y, rgb(0.2f + n, 0.21f + n, 0.24f + n));
            }
        }
    return img;
}

} // namespace

void generateTextures(Output& out) {
    // The felt is 1024 pixels and its normals 512; both wall images use seed 81, so the colour and
    // the normals match.
    out.writeBinary("Data/textures/table/table.bmp", encodeBMP(feltImage(1024)));
    out.writeBinary("Data/textures/table/table_NRM.bmp", encodeBMP(feltNormals(512)));
    out.writeBinary("Data/textures/table/wall.jpg",
                    encodeJPEG(woodImage(256, rgb(0.36f, 0.18f, 0.08f), rgb(0.72f, 0.45f, 0.22f), 81), 90));
    out.writeBinary("Data/textures/table/wall_NRM.jpg", encodeJPEG(woodNormals(256, 81), 92));

    writePng(out, "sky/sky.png", skyImage(1024, 512));
    writePng(out, "models/grass.png", grassImage(256));
    writePng(out, "models/crowd.png", crowdImage(512, 256));
    writePng(out, "models/wood.png", woodImage(256, rgb(0.16f, 0.08f, 0.04f), rgb(0.38f, 0.2f, 0.1f), 91));
    writeTga(
        out, "models/felt.tga",
        gradientImage(32, 32, rgb(0.08f, 0.2f, 0.1f), rgb(0.08f, 0.22f, 0.1f), rgb(0.07f, 0.19f, 0.09f)));
    writeTga(out, "models/net.tga", Image(16, 16, rgb(0.92f, 0.92f, 0.92f)));
    writePng(out, "models/dib.png", dibImage(256));
    writePng(out, "models/dib_NRM.png", dibNormals(256));
    writeTga(
        out, "models/metal.tga",
        gradientImage(64, 64, rgb(0.95f, 0.96f, 0.98f), rgb(0.55f, 0.57f, 0.6f), rgb(0.85f, 0.86f, 0.9f)));
    writeTga(out, "models/gold.tga",
             gradientImage(64, 64, rgb(1.0f, 0.9f, 0.45f), rgb(0.85f, 0.62f, 0.12f), rgb(1.0f, 0.82f, 0.3f)));
    writeTga(out, "models/column.tga", columnImage());
    writeTga(out, "models/mine.tga", mineImage());

    struct CursorLook {
        const char* name;
        Color a, b;
    };
    const CursorLook looks[] = {
        {"standart.tga", rgb(1.0f, 0.92f, 0.5f), rgb(0.85f, 0.55f, 0.08f)},
        {"slow.tga", rgb(0.55f, 0.8f, 1.0f), rgb(0.1f, 0.3f, 0.85f)},
        {"fast.tga", rgb(1.0f, 0.8f, 0.3f), rgb(0.95f, 0.3f, 0.05f)},
        {"dispel.tga", rgb(0.9f, 0.7f, 1.0f), rgb(0.45f, 0.15f, 0.7f)},
        {"reverse.tga", rgb(0.6f, 1.0f, 0.6f), rgb(0.1f, 0.55f, 0.2f)},
        {"timeout.tga", rgb(1.0f, 1.0f, 1.0f), rgb(0.55f, 0.6f, 0.68f)},
        {"mines.tga", rgb(0.5f, 0.5f, 0.55f), rgb(0.75f, 0.1f, 0.08f)},
        {"box.tga", rgb(0.85f, 0.65f, 0.4f), rgb(0.45f, 0.28f, 0.12f)},
        {"heal.tga", rgb(1.0f, 0.6f, 0.6f), rgb(0.8f, 0.05f, 0.1f)},
    };
    for (const CursorLook& l : looks)
        writeTga(out, std::string("cursors/") + l.name, gradientImage(64, 64, l.a, mix(l.a, l.b, 0.5f), l.b));
}

} // namespace contentgen
