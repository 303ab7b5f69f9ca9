/*
 * Rasterises anti-aliased shapes, tileable noise and text into an Image. Most shapes are signed
 * distance functions that paintSdf samples at pixel centres over a padded bounding box, turning
 * each distance into a coverage fraction for blend. Polygons use 4 x 4 supersampling instead, and
 * text comes from FreeType glyph bitmaps. The two fonts are opened on the first text call and kept
 * until the program exits.
 */
#include "paint.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace contentgen {

namespace {

constexpr float kPi = 3.14159265358979f;

// Distance 0, on the edge, gives coverage 0.5; -0.5 or deeper inside gives 1, and +0.5 or farther
// out gives 0, a one-pixel ramp.
float coverageFromDistance(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

template <typename Sdf>
void paintSdf(Image& img, float x0, float y0, float x1, float y1, const Color& c, Sdf sdf) {
    // Pads the box by 2 pixels so the ramp just outside the edge is sampled, then clamps it to the
    // image.
    int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 2);
    int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 2);
    int ix1 = std::min(img.width() - 1, static_cast<int>(std::ceil(x1)) + 2);
    int iy1 = std::min(img.height() - 1, static_cast<int>(std::ceil(y1)) + 2);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) {
            float k = coverageFromDistance(sdf(x + 0.5f, y + 0.5f));
            if (k > 0.0f)
                img.blend(x, y, c, k);
        }
}

// Shrinks the box by r on each side, measures the distance to that inner box, and subtracts r. For
// a rect from 0 to 10 with r = 2 and the point (5, 5): hx = hy = 3, qx = qy = -3, the outer term
// is 0 and the inner term -3, so the result is -5, five pixels inside the edge.
float roundRectDistance(float px, float py, float x0, float y0, float x1, float y1, float r) {
    float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
    float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float segmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    // t is the clamped projection onto the segment. A zero-length segment gives t = 0, so the
    // result is the distance to that point.
    float t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Mixes the lattice coordinates and the seed into a pseudo-random value; the same inputs always
// give the same result.
unsigned hash3(int x, int y, unsigned seed) {
    unsigned h =
        static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// This smoothstep curve has zero slope at 0 and 1, so interpolated noise has no creases at lattice
// points.
float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

// Bounds are truncated to integers and the far edge is exclusive, so x0 = 1.7, x1 = 4.2 fills
// columns 1 to 3 at full strength with no edge ramp.
void fillRect(Image& img, float x0, float y0, float x1, float y1, const Color& c) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(img.height(), static_cast<int>(y1)); ++y)
        for (int x = std::max(0, static_cast<int>(x0)); x < std::min(img.width(), static_cast<int>(x1)); ++x)
            img.blend(x, y, c, 1.0f);
}

void verticalGradient(Image& img, float x0, float y0, float x1, float y1, const Color& top,
                      const Color& bottom) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(img.height(), static_cast<int>(y1)); ++y) {
        // t is measured at the pixel centre, and the max keeps a band under one pixel tall from
        // dividing by zero or less.
        float t = (y + 0.5f - y0) / std::max(1.0f, y1 - y0);
        Color c = mix(top, bottom, std::clamp(t, 0.0f, 1.0f));
        for (int x = std::max(0, static_cast<int>(x0)); x < std::min(img.width(), static_cast<int>(x1)); ++x)
            img.blend(x, y, c, 1.0f);
    }
}

void fillRoundRect(Image& img, float x0, float y0, float x1, float y1, float radius, const Color& c) {
    paintSdf(img, x0, y0, x1, y1, c,
             [&](float px, float py) { return roundRectDistance(px, py, x0, y0, x1, y1, radius); });
}

void strokeRoundRect(Image& img, float x0, float y0, float x1, float y1, float radius, float width,
                     const Color& c) {
    // Subtracting half the width from the absolute distance gives a band of that width centred on
    // the outline. The box grows by the width to hold it.
    paintSdf(img, x0 - width, y0 - width, x1 + width, y1 + width, c, [&](float px, float py) {
        return std::fabs(roundRectDistance(px, py, x0, y0, x1, y1, radius)) - width * 0.5f;
    });
}

void fillCircle(Image& img, float cx, float cy, float r, const Color& c) {
    paintSdf(img, cx - r, cy - r, cx + r, cy + r, c,
             [&](float px, float py) { return std::hypot(px - cx, py - cy) - r; });
}

void strokeCircle(Image& img, float cx, float cy, float r, float width, const Color& c) {
    float e = r + width;
    paintSdf(img, cx - e, cy - e, cx + e, cy + e, c,
             [&](float px, float py) { return std::fabs(std::hypot(px - cx, py - cy) - r) - width * 0.5f; });
}

void strokeArc(Image& img, float cx, float cy, float r, float width, float a0, float a1, const Color& c) {
    float e = r + width;
    paintSdf(img, cx - e, cy - e, cx + e, cy + e, c, [&](float px, float py) {
        // Wraps the angle into [a0, a0 + 2 pi). Up to a1 the distance is to the ring; beyond it
        // the distance is to the nearer end point, which rounds the caps. Both end segments have
        // identical ends, so they measure point distances.
        float a = std::atan2(py - cy, px - cx);
        while (a < a0)
            a += 2 * kPi;
        while (a > a0 + 2 * kPi)
            a -= 2 * kPi;
        if (a <= a1)
            return std::fabs(std::hypot(px - cx, py - cy) - r) - width * 0.5f;
        float d0 = segmentDistance(px, py, cx + r * std::cos(a0), cy + r * std::sin(a0),
                                   cx + r * std::cos(a0), cy + r * std::sin(a0));
        float d1 = segmentDistance(px, py, cx + r * std::cos(a1), cy + r * std::sin(a1),
                                   cx + r * std::cos(a1), cy + r * std::sin(a1));
        return std::min(d0, d1) - width * 0.5f;
    });
}

void drawLine(Image& img, float x0, float y0, float x1, float y1, float width, const Color& c) {
    paintSdf(img, std::min(x0, x1) - width, std::min(y0, y1) - width, std::max(x0, x1) + width,
             std::max(y0, y1) + width, c,
             [&](float px, float py) { return segmentDistance(px, py, x0, y0, x1, y1) - width * 0.5f; });
}

void fillPolygon(Image& img, const std::vector<std::pair<float, float>>& pts, const Color& c) {
    // Fewer than three points enclose nothing, so the call draws nothing.
    if (pts.size() < 3)
        return;
    float minX = pts[0].first, maxX = minX, minY = pts[0].second, maxY = minY;
    for (auto& p : pts) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    // Even-odd crossing test: each edge that straddles the horizontal line through y, with the
    // crossing to the right of x, toggles the result.
    auto inside = [&](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            float xi = pts[i].first, yi = pts[i].second, xj = pts[j].first, yj = pts[j].second;
            // The first test means yi and yj lie on opposite sides of y, so they differ and the
            // division never sees zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    for (int y = std::max(0, static_cast<int>(minY) - 1);
         y <= std::min(img.height() - 1, static_cast<int>(maxY) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(minX) - 1);
             x <= std::min(img.width() - 1, static_cast<int>(maxX) + 1); ++x) {
            // Counts 16 samples inside the pixel; for example 12 hits blend at 0.75.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f) ? 1 : 0;
            if (hits)
                img.blend(x, y, c, hits / 16.0f);
        }
}

// Value noise on an integer lattice whose coordinates wrap modulo period, so the noise tiles every
// period units. The double modulo handles negatives: a = -1 with period 8 gives -1, then 7. The
// low 24 bits of the hash map to [0, 1].
float periodicNoise(float x, float y, int period, unsigned seed) {
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    float fx = smooth(x - xi), fy = smooth(y - yi);
    auto v = [&](int a, int b) {
        a = ((a % period) + period) % period;
        b = ((b % period) + period) % period;
        return (hash3(a, b, seed) & 0xffffff) / static_cast<float>(0xffffff);
    };
    float v00 = v(xi, yi), v10 = v(xi + 1, yi), v01 = v(xi, yi + 1), v11 = v(xi + 1, yi + 1);
    return (v00 * (1 - fx) + v10 * fx) * (1 - fy) + (v01 * (1 - fx) + v11 * fx) * fy;
}

// Each octave doubles the frequency and the period together, so every octave still tiles on the
// original period, and it halves the amplitude and shifts the seed. Dividing by the summed weights
// keeps the result in [0, 1]; with three octaves the weights are 0.5, 0.25 and 0.125 and norm is
// 0.875.
float fbm(float x, float y, int period, int octaves, unsigned seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * periodicNoise(x, y, period, seed + static_cast<unsigned>(i) * 101u);
        norm += amp;
        x *= 2;
        y *= 2;
        period *= 2;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Takes slopes by central differences of the red channel, with wrapped reads so a tiling height
// map gives a tiling normal map. The unit normal is packed from [-1, 1] into [0, 1], so flat
// ground becomes (0.5, 0.5, 1).
Image normalMapFromHeight(const Image& height, float strength) {
    Image out(height.width(), height.height());
    for (int y = 0; y < height.height(); ++y)
        for (int x = 0; x < height.width(); ++x) {
            float dx = (height.getWrapped(x + 1, y).r - height.getWrapped(x - 1, y).r) * strength;
            float dy = (height.getWrapped(x, y + 1).r - height.getWrapped(x, y - 1).r) * strength;
            float nx = -dx, ny = dy, nz = 1.0f;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            out.set(x, y, rgb(nx / len * 0.5f + 0.5f, ny / len * 0.5f + 0.5f, nz / len * 0.5f + 0.5f));
        }
    return out;
}

namespace {

// Holds a FreeType library and one face, and throws if either cannot be opened; the destructor
// releases the face before the library.
struct FontFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit FontFace(const char* path) {
        if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path, 0, &face) != 0)
            throw std::runtime_error(std::string("cannot open font ") + path);
    }
    ~FontFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

// Both statics are passed on every call, so the first call opens both fonts. A missing file throws
// from that first call, and later calls reuse the same faces.
FT_Face face(bool bold) {
    static FontFace boldFace("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
    static FontFace regularFace("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    return bold ? boldFace.face : regularFace.face;
}

// The lead byte sets how many continuation bytes follow, and each adds six bits. Input is not
// checked: a stray continuation byte becomes a code point of its own value, and a sequence cut off
// at the end keeps only the bits it has.
std::vector<unsigned> decodeUtf8(const std::string& s) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        int extra = 0;
        if (c >= 0xf0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if (c >= 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
        out.push_back(cp);
    }
    return out;
}

} // namespace

// Sums the glyph advances, which are 26.6 fixed point and hence divided by 64, with no kerning;
// characters that fail to load add nothing. The pixel size is set on the shared face on each call.
float textWidth(const std::string& text, int pixelHeight, bool bold) {
    FT_Face f = face(bold);
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelHeight));
    float w = 0;
    for (unsigned cp : decodeUtf8(text)) {
        if (FT_Load_Char(f, cp, FT_LOAD_DEFAULT) != 0)
            continue;
        w += f->glyph->advance.x / 64.0f;
    }
    return w;
}

float drawText(Image& img, const std::string& text, float x, float y, int pixelHeight, const Color& c,
               Align align, bool bold) {
    // Shifts x by the measured width for centre or right alignment. y is the baseline, so a
    // glyph's top row lands bitmap_top pixels above it.
    float w = textWidth(text, pixelHeight, bold);
    if (align == Align::Center)
        x -= w * 0.5f;
    else if (align == Align::Right)
        x -= w;
    FT_Face f = face(bold);
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelHeight));
    float pen = x;
    for (unsigned cp : decodeUtf8(text)) {
        if (FT_Load_Char(f, cp, FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot g = f->glyph;
        int ox = static_cast<int>(std::lround(pen)) + g->bitmap_left;
        int oy = static_cast<int>(std::lround(y)) - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // Rows are addressed through pitch rather than width, and each 8-bit rendered
                // value becomes the blend coverage.
                unsigned char v = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (v)
                    img.blend(ox + static_cast<int>(col), oy + static_cast<int>(row), c, v / 255.0f);
            }
        pen += g->advance.x / 64.0f;
    }
    return w;
}

void drawTitle(Image& img, const std::string& text, float x, float y, int pixelHeight, const Color& c,
               Align align) {
    // Draws three translucent black copies, offset right and down, farthest first, before the
    // text. With pixelHeight 36, off is 2 and the copies sit at (3.6, 4.8), (2.4, 3.2) and (1.2,
    // 1.6).
    float off = std::max(1.0f, pixelHeight / 18.0f);
    for (int i = 3; i >= 1; --i)
        drawText(img, text, x + off * i * 0.6f, y + off * i * 0.8f, pixelHeight, rgb(0, 0, 0, 0.22f), align);
    drawText(img, text, x, y, pixelHeight, c, align);
}

} // namespace contentgen
