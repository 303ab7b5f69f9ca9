// Interface description files of every screen and the widget textures they name.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output.h"
#include "paint.h"

namespace contentgen {

namespace {

constexpr float kPi = 3.14159265358979f;
const Color kInk = rgb(0.05f, 0.08f, 0.14f);
// Fully transparent black. It is the default backdrop, so widget images stay see-through outside
// their shapes.
const Color kClear = rgb(0, 0, 0, 0);
const Color kPanel = rgb(0.08f, 0.13f, 0.22f);
const Color kAccent = rgb(0.16f, 0.62f, 0.32f);
const Color kGold = rgb(1.0f, 0.8f, 0.25f);
const Color kText = rgb(0.96f, 0.97f, 1.0f);

// Every widget texture is written below this directory, and texPath builds references with the
// same prefix. A name given to writeWidgetTexture and to texPath must therefore match exactly.
const std::string kTexDir = "Data/textures/interface/";

// Widgets that draw with (0, 0) at the top left want their first TGA row on top;
// edit boxes, bars and lists map the first row to the bottom.
void writeWidgetTexture(Output& out, const std::string& name, const Image& img,
                        TgaRows rows = TgaRows::TopFirst) {
    // Names longer than four characters that end in .png go out as 32-bit PNG with alpha kept. PNG
    // rows are always top first, so a BottomFirst request is met by flipping the image before
    // encoding. Any other name, such as the .tga gauges, takes the TGA path below.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        // PNG keeps colour and alpha apart, so rounded corners and soft edges blend.
        out.writeBinary(kTexDir + name,
                        encodePNG(rows == TgaRows::TopFirst ? img : img.flippedVertically(), true));
        return;
    }
    // Fully opaque 32-bit: the colour loader keeps the colours and the mask loader yields black.
    Image opaque = img;
    // Alpha is forced to 1 on a copy, leaving the caller's image unchanged. bar_none.tga in
    // gameScreen is written with encodeTGA directly, which keeps its alpha at 0; through this
    // function it would become opaque.
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x) {
            Color c = opaque.get(x, y);
            c.a = 1.0f;
            opaque.set(x, y, c);
        }
    out.writeBinary(kTexDir + name, encodeTGA(opaque, true, rows));
}

// Single-quoted path, as the description files write strings: texPath("field.png") gives
// 'Data/textures/interface/field.png'.
std::string texPath(const std::string& name) {
    return "'" + kTexDir + name + "'";
}

// ---- texture kit ----

enum class Look { Common, Pointed, Pressed, Disabled };

// Draws one state of a button in layers: the backdrop, a vertical gradient masked by a rounded
// rectangle, a gloss band, a border, and then the label and sub-line. The corner radius is 22% of
// the height, about 28 px for h=128 and 17.6 px for h=80.
Image buttonImage(int w, int h, const std::string& label, const std::string& sub, Look look, Color accent,
                  Color backdrop = kClear) {
    Image img(w, h, backdrop);
    float r = h * 0.22f;
    // These are the Common colours, a lightened accent on top fading to a darkened one; each other
    // look replaces both ends.
    Color top = mix(accent, rgb(1, 1, 1), 0.25f), bottom = scale(accent, 0.55f);
    if (look == Look::Pointed) {
        top = mix(accent, rgb(1, 1, 1), 0.45f);
        bottom = scale(accent, 0.8f);
    } else if (look == Look::Pressed) {
        top = scale(accent, 0.45f);
        bottom = scale(accent, 0.7f);
    } else if (look == Look::Disabled) {
        top = rgb(0.32f, 0.34f, 0.38f);
        bottom = rgb(0.2f, 0.21f, 0.24f);
    }
    // Every shape is inset 3 px from the image edges.
    const float m = 3;
    // The gradient and the shape are drawn on separate clear canvases. The shape's alpha at each
    // pixel is then passed to blend as coverage, so the gradient shows only inside the rounded
    // rectangle and takes on its edge alpha.
    Image fill(w, h, rgb(0, 0, 0, 0));
    verticalGradient(fill, 0, 0, static_cast<float>(w), static_cast<float>(h), top, bottom);
    Image shape(w, h, rgb(0, 0, 0, 0));
    fillRoundRect(shape, m, m, w - m, h - m, r, rgb(1, 1, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.blend(x, y, fill.get(x, y), shape.get(x, y).a);
    // Gloss on the upper half.
    Image gloss(w, h, rgb(0, 0, 0, 0));
    // The gloss reaches down to 48% of the height and is inset a further 4 px at the sides and 3
    // px at the top. Pressed buttons get alpha 0.05 instead of 0.14.
    fillRoundRect(gloss, m + 4, m + 3, w - m - 4, h * 0.48f, r * 0.8f,
                  rgb(1, 1, 1, look == Look::Pressed ? 0.05f : 0.14f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.blend(x, y, gloss.get(x, y), 1);
    // Pointed gets a gold border 4 px wide; the other looks get 2.5 px, grey when disabled and a
    // half-white accent otherwise.
    Color border = look == Look::Pointed
                       ? kGold
                       : (look == Look::Disabled ? rgb(0.4f, 0.4f, 0.45f) : mix(accent, rgb(1, 1, 1), 0.5f));
    strokeRoundRect(img, m, m, w - m, h - m, r, look == Look::Pointed ? 4.0f : 2.5f, border);
    float shift = look == Look::Pressed ? 2.0f : 0.0f;
    Color ink = look == Look::Disabled ? rgb(0.6f, 0.62f, 0.66f) : kText;
    // With an empty label nothing is written, not even the sub-line; the btn_choice faces in
    // optionsScreen are blank because of this.
    if (!label.empty()) {
        // The text is 42% of the height on its own or 36% with a sub-line. On its own, the
        // baseline sits below the centre by 0.36 of the size: h=80 gives size 33 (from 33.6) and a
        // baseline at 40+11.88=51.88.
        int size = static_cast<int>(h * (sub.empty() ? 0.42f : 0.36f));
        float base = sub.empty() ? h * 0.5f + size * 0.36f : h * 0.46f;
        drawTitle(img, label, w * 0.5f + shift, base + shift, size, ink);
        if (!sub.empty())
            drawText(img, sub, w * 0.5f + shift, h * 0.78f + shift, static_cast<int>(h * 0.16f),
                     mix(ink, accent, 0.2f), Align::Center, false);
    }
    return img;
}

// Writes the four states as base.png, base_pointed.png, base_pressed.png and base_disabled.png,
// the same names buttonTextures refers to. A button block's texture base must therefore equal a
// base passed here.
void buttonSet(Output& out, const std::string& base, int w, int h, const std::string& label,
               const std::string& sub, Color accent, Color backdrop = kClear) {
    writeWidgetTexture(out, base + ".png", buttonImage(w, h, label, sub, Look::Common, accent, backdrop));
    writeWidgetTexture(out, base + "_pointed.png",
                       buttonImage(w, h, label, sub, Look::Pointed, accent, backdrop));
    writeWidgetTexture(out, base + "_pressed.png",
                       buttonImage(w, h, label, sub, Look::Pressed, accent, backdrop));
    writeWidgetTexture(out, base + "_disabled.png",
                       buttonImage(w, h, label, sub, Look::Disabled, accent, backdrop));
}

// The image is size by size/2, so 128 gives 128×64. The triangle spans 20% to 80% across and 15%
// to 85% down, pointing up or down.
Image arrowImage(int size, bool up, Look look) {
    Image img(size, size / 2, kClear);
    // Grey-blue for Common, gold when pointed, darker gold when pressed and dark grey when
    // disabled.
    Color c =
        look == Look::Disabled
            ? rgb(0.25f, 0.27f, 0.3f)
            : (look == Look::Pointed ? kGold
                                     : (look == Look::Pressed ? scale(kGold, 0.6f) : rgb(0.8f, 0.85f, 0.9f)));
    float w = static_cast<float>(size), h = size / 2.0f;
    std::vector<std::pair<float, float>> tri =
        up ? std::vector<std::pair<float, float>>{{w * 0.5f, h * 0.15f},
                                                  {w * 0.8f, h * 0.85f},
                                                  {w * 0.2f, h * 0.85f}}
           : std::vector<std::pair<float, float>>{
                 {w * 0.2f, h * 0.15f}, {w * 0.8f, h * 0.15f}, {w * 0.5f, h * 0.85f}};
    fillPolygon(img, tri, c);
    return img;
}

// A dark backdrop with a soft vignette and a pitch drawn in perspective at the bottom.
Image backdrop(int w, int h, bool withPitch) {
    // The loop below writes every pixel, so the default fill never shows.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Offsets are measured from a glow centre at mid-width and 35% of the height, divided
            // by the image size. The Gaussian glow is 1 at that centre and falls off faster
            // vertically (factor 5) than horizontally (3.5). glow*0.9 plus a small fbm term is the
            // weight from the near-black colour to the blue one.
            float dx = (x - w * 0.5f) / w, dy = (y - h * 0.35f) / h;
            float glow = std::exp(-(dx * dx * 3.5f + dy * dy * 5.0f));
            float n = fbm(x / 96.0f, y / 96.0f, 64, 3, 7) * 0.05f;
            img.set(x, y, mix(rgb(0.02f, 0.04f, 0.08f), rgb(0.1f, 0.22f, 0.38f), glow * 0.9f + n));
        }
    if (withPitch) {
        // Trapezoid of felt and its lines, as seen from the stands.
        float top = h * 0.64f, bottom = h * 1.02f;
        // X maps a pitch position u (0 left, 1 right) at depth v (0 far, 1 near) to a column, with
        // the half-width growing from 0.22w to 0.52w. For w=1024, X(0,0)=286.72 and X(0,1)=-20.48,
        // so the near corners fall outside the image.
        auto X = [&](float u, float v) {
            float half = (0.22f + 0.3f * v) * w;
            return w * 0.5f + (u - 0.5f) * 2 * half;
        };
        auto Y = [&](float v) { return top + (bottom - top) * v; };
        fillPolygon(img, {{X(0, 0), Y(0)}, {X(1, 0), Y(0)}, {X(1, 1), Y(1)}, {X(0, 1), Y(1)}},
                    rgb(0.1f, 0.4f, 0.17f));
        // Six lighter stripes, each filling the first half of its sixth of the depth (i=0 covers v
        // from 0 to 1/12). Their alpha of 0.6 lets the felt show through.
        for (int i = 0; i < 6; ++i) {
            float v0 = i / 6.0f, v1 = (i + 0.5f) / 6.0f;
            fillPolygon(img, {{X(0, v0), Y(v0)}, {X(1, v0), Y(v0)}, {X(1, v1), Y(v1)}, {X(0, v1), Y(v1)}},
                        rgb(0.14f, 0.48f, 0.21f, 0.6f));
        }
        Color line = rgb(0.9f, 0.95f, 0.9f, 0.8f);
        // The far end line, both side lines and a cross line at v=0.55, the same depth the ball is
        // drawn at below.
        drawLine(img, X(0, 0), Y(0), X(1, 0), Y(0), 2, line);
        drawLine(img, X(0, 0), Y(0), X(0, 1), Y(1), 2, line);
        drawLine(img, X(1, 0), Y(0), X(1, 1), Y(1), 2, line);
        drawLine(img, X(0, 0.55f), Y(0.55f), X(1, 0.55f), Y(0.55f), 2, line);
        // Two pieces and the ball.
        fillCircle(img, X(0.35f, 0.4f), Y(0.4f), w * 0.022f, rgb(0.15f, 0.35f, 0.95f));
        fillCircle(img, X(0.68f, 0.7f), Y(0.7f), w * 0.026f, rgb(0.9f, 0.15f, 0.12f));
        fillCircle(img, X(0.5f, 0.55f), Y(0.55f), w * 0.012f, rgb(1, 1, 1));
    }
    return img;
}

// The translucent rounded card that other screens blend onto their backdrops. It is a gradient
// masked at alpha 0.94, with a 3 px border inset 4 px and an optional gold title placed at 18% of
// the height, 11% of it tall.
Image cardImage(int w, int h, const std::string& title) {
    Image img(w, h, kClear);
    Image fill(w, h);
    verticalGradient(fill, 0, 0, static_cast<float>(w), static_cast<float>(h), rgb(0.12f, 0.18f, 0.3f),
                     rgb(0.05f, 0.08f, 0.14f));
    Image shape(w, h, kClear);
    fillRoundRect(shape, 2, 2, w - 2.0f, h - 2.0f, 16, rgb(1, 1, 1, 0.94f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.blend(x, y, fill.get(x, y), shape.get(x, y).a);
    strokeRoundRect(img, 4, 4, w - 4.0f, h - 4.0f, 16, 3, rgb(0.35f, 0.5f, 0.75f));
    if (!title.empty())
        drawTitle(img, title, w * 0.5f, h * 0.18f, static_cast<int>(h * 0.11f), kGold);
    return img;
}

Image fieldImage(int w, int h) {
    // Vertically symmetric, since edit boxes draw their texture upside down.
    Image img(w, h, kClear);
    // The corner radius is 20% of the height. loginScreen strokes its pointed and focus frames
    // with radius 8, which matches only for the 40 px height it uses.
    fillRoundRect(img, 2, 2, w - 2.0f, h - 2.0f, h * 0.2f, rgb(0.06f, 0.09f, 0.16f));
    strokeRoundRect(img, 2, 2, w - 2.0f, h - 2.0f, h * 0.2f, 2, rgb(0.4f, 0.55f, 0.8f));
    return img;
}

// The colour runs from a at the left to b at the right, and each row is then pulled toward
// half-bright a by t². t is near 0 at the middle rows and near 1 at the top and bottom: for h=32,
// row 0 has t=0.96875 and row 15 has t=0.03125. Rows y and h-1-y get the same t, so flipping
// leaves the image unchanged.
Image barImage(int w, int h, Color a, Color b) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        float t = std::fabs((y + 0.5f) / h - 0.5f) * 2; // symmetric about the middle row
        for (int x = 0; x < w; ++x)
            img.set(x, y, mix(mix(a, b, x / static_cast<float>(w)), scale(a, 0.5f), t * t));
    }
    return img;
}

// A fixed 32×256 gauge: row 0 is the top colour and row 255 the bottom colour. Columns darken
// toward both sides by 0.45*edge², so column 0 (edge 0.96875) keeps about 0.578 of its brightness.
Image gaugeImage(Color bottom, Color top) {
    Image img(32, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 32; ++x) {
            float edge = std::fabs((x + 0.5f) / 32 - 0.5f) * 2; // rounded look across the gauge
            img.set(x, y, scale(mix(top, bottom, y / 255.0f), 1.0f - 0.45f * edge * edge));
        }
    return img;
}

enum class Icon { Slow, Fast, Heal, Dispel, Reverse, Freeze, Timeout, Mines, Box };

// Builds a 128 px spell face. It starts from a colour chosen per icon, mixed 70% toward grey when
// locked, then adds the shared frame with gloss, the glyph, an optional key badge and, when
// locked, a padlock. The glyph coordinates are absolute pixels for s=128, so changing s alone
// would misplace them.
Image spellIcon(Icon icon, bool locked, char key) {
    const int s = 128;
    Color bg = rgb(0.1f, 0.14f, 0.22f), fg = kText;
    switch (icon) {
    case Icon::Slow:
        bg = rgb(0.1f, 0.25f, 0.6f);
        break;
    case Icon::Fast:
        bg = rgb(0.75f, 0.35f, 0.05f);
        break;
    case Icon::Heal:
        bg = rgb(0.1f, 0.5f, 0.25f);
        break;
    case Icon::Dispel:
        bg = rgb(0.4f, 0.15f, 0.55f);
        break;
    case Icon::Reverse:
        bg = rgb(0.15f, 0.45f, 0.45f);
        break;
    case Icon::Freeze:
        bg = rgb(0.2f, 0.6f, 0.8f);
        break;
    case Icon::Timeout:
        bg = rgb(0.45f, 0.45f, 0.5f);
        break;
    case Icon::Mines:
        bg = rgb(0.5f, 0.12f, 0.1f);
        break;
    case Icon::Box:
        bg = rgb(0.5f, 0.35f, 0.15f);
        break;
    }
    if (locked)
        bg = mix(bg, rgb(0.15f, 0.15f, 0.17f), 0.7f);
    Image img(s, s, kClear);
    fillRoundRect(img, 4, 4, s - 4.0f, s - 4.0f, 18, bg);
    // The gloss runs from 8 px down to 57.6 px (45% of 128), fading from alpha 0.18 to 0.02.
    verticalGradient(img, 8, 8, s - 8.0f, s * 0.45f, rgb(1, 1, 1, 0.18f), rgb(1, 1, 1, 0.02f));
    strokeRoundRect(img, 4, 4, s - 4.0f, s - 4.0f, 18, 3, mix(bg, rgb(1, 1, 1), 0.45f));
    // The icon centre, 64 px.
    const float c = s * 0.5f;
    switch (icon) {
    case Icon::Slow:
        // Hourglass.
        fillPolygon(img, {{40, 32}, {88, 32}, {64, 64}}, fg);
        fillPolygon(img, {{64, 64}, {88, 96}, {40, 96}}, fg);
        drawLine(img, 36, 30, 92, 30, 5, fg);
        drawLine(img, 36, 98, 92, 98, 5, fg);
        break;
    case Icon::Fast:
        // Lightning bolt.
        fillPolygon(img, {{72, 22}, {40, 70}, {62, 70}, {52, 106}, {90, 54}, {68, 54}, {80, 22}}, kGold);
        break;
    case Icon::Heal:
        fillRect(img, 54, 30, 74, 98, fg);
        fillRect(img, 30, 54, 98, 74, fg);
        break;
    case Icon::Dispel:
        strokeCircle(img, c, c, 30, 7, fg);
        drawLine(img, 42, 86, 86, 42, 7, fg);
        break;
    case Icon::Reverse:
        // The arc runs from -0.9π to 0.4π. The arrowhead is built around the arc's end point c +
        // 30·(cos 0.4π, sin 0.4π), about (73.3, 92.5).
        strokeArc(img, c, c, 30, 7, -kPi * 0.9f, kPi * 0.4f, fg);
        fillPolygon(img,
                    {{c + 30 * std::cos(kPi * 0.4f) - 14, c + 30 * std::sin(kPi * 0.4f) - 4},
                     {c + 30 * std::cos(kPi * 0.4f) + 12, c + 30 * std::sin(kPi * 0.4f) - 12},
                     {c + 30 * std::cos(kPi * 0.4f) + 4, c + 30 * std::sin(kPi * 0.4f) + 16}},
                    fg);
        break;
    case Icon::Freeze:
        // Three 72 px strokes through the centre, at 0, 60 and 120 degrees, make the six arms.
        for (int i = 0; i < 3; ++i) {
            float a = kPi * i / 3;
            float dx = std::cos(a) * 36, dy = std::sin(a) * 36;
            drawLine(img, c - dx, c - dy, c + dx, c + dy, 6, fg);
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                // Two twigs on each arm, pointing outwards.
                float bx = c + sgn * dx * 0.55f, by = c + sgn * dy * 0.55f;
                float out = a + (sgn < 0 ? kPi : 0.0f);
                for (float turn : {0.7f, -0.7f})
                    drawLine(img, bx, by, bx + std::cos(out + turn) * 14, by + std::sin(out + turn) * 14, 4,
                             fg);
            }
        }
        break;
    case Icon::Timeout:
        strokeCircle(img, c, c, 32, 6, fg);
        drawLine(img, c, c, c, c - 22, 6, fg);
        drawLine(img, c, c, c + 16, c + 8, 6, fg);
        break;
    case Icon::Mines:
        fillCircle(img, c, c + 4, 24, rgb(0.15f, 0.15f, 0.17f));
        // Eight spikes at 45 degree steps, from radius 20 to 34 around the mine's centre, which
        // sits 4 px below the icon centre.
        for (int i = 0; i < 8; ++i) {
            float a = kPi * i / 4;
            drawLine(img, c + std::cos(a) * 20, c + 4 + std::sin(a) * 20, c + std::cos(a) * 34,
                     c + 4 + std::sin(a) * 34, 6, rgb(0.15f, 0.15f, 0.17f));
        }
        fillCircle(img, c - 7, c - 3, 6, rgb(1, 0.3f, 0.2f));
        break;
    case Icon::Box:
        fillPolygon(img, {{c, 28}, {98, 46}, {c, 64}, {30, 46}}, rgb(0.95f, 0.8f, 0.55f));
        fillPolygon(img, {{30, 46}, {c, 64}, {c, 104}, {30, 86}}, rgb(0.75f, 0.55f, 0.3f));
        fillPolygon(img, {{c, 64}, {98, 46}, {98, 86}, {c, 104}}, rgb(0.6f, 0.42f, 0.2f));
        break;
    }
    // A key of 0 means no badge. The badge is a 44×42 plate of 60% black in the lower left, with
    // the letter drawn 34 px high.
    if (key) {
        // The hot key, large enough to read when the bar is small.
        fillRoundRect(img, 8, 78, 52, 120, 8, rgb(0, 0, 0, 0.6f));
        drawText(img, std::string(1, key), 30, 112, 34, kGold, Align::Center);
    }
    // Lower-right padlock: a body from y=86 to 116, and a shackle arc of radius 10 from π to 2π
    // centred on the body's top edge.
    if (locked) {
        // Padlock.
        fillRoundRect(img, 84, 86, 116, 116, 4, rgb(0.85f, 0.85f, 0.88f));
        strokeArc(img, 100, 86, 10, 5, kPi, 2 * kPi, rgb(0.85f, 0.85f, 0.88f));
    }
    return img;
}

// ---- file writing ----

struct Block {
    // One object of the description format: a type and a name, its property lines, then its nested
    // objects.
    std::string type, name;
    std::vector<std::string> props;
    std::vector<Block> children;
};

// Emits "object <type> <name>", each property two spaces deeper, the children recursively two
// spaces deeper, and a closing "end" at the block's own indent. A panel at indent 0 yields "object
// IPanel MainBg", its four rect lines and other props, then "end".
std::string render(const Block& b, int indent) {
    std::string pad(static_cast<size_t>(indent), ' ');
    std::string s = pad + "object " + b.type + " " + b.name + "\n";
    for (auto& p : b.props)
        s += pad + "  " + p + "\n";
    for (auto& c : b.children)
        s += render(c, indent + 2);
    s += pad + "end\n";
    return s;
}

// Only the first comment line gets "// " here, so callers with multi-line comments put "// " after
// each of their own newlines. The extra "end" after all blocks closes the file.
std::string file(const std::string& comment, const std::vector<Block>& blocks) {
    std::string s = "// " + comment + "\n";
    for (auto& b : blocks)
        s += render(b, 0);
    s += "end\n";
    return s;
}

// Four newline-separated properties in one string; props splits them into separate lines.
std::string rect(int l, int t, int w, int h) {
    return "Left = " + std::to_string(l) + "\nTop = " + std::to_string(t) + "\nWidth = " + std::to_string(w) +
           "\nHeight = " + std::to_string(h);
}

// Splits on newlines and drops empty pieces: "a\n\nb" gives {"a", "b"}, and an empty string gives
// no lines. The <= bound lets a final piece without a trailing newline be taken, after which start
// becomes size+1 and the loop ends.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t e = s.find('\n', start);
        if (e == std::string::npos)
            e = s.size();
        if (e > start)
            out.push_back(s.substr(start, e - start));
        start = e + 1;
    }
    return out;
}

// Flattens every part through lines, so a rect(...) argument becomes four props while a plain
// property stays one.
std::vector<std::string> props(std::initializer_list<std::string> parts) {
    std::vector<std::string> out;
    for (auto& p : parts)
        for (auto& l : lines(p))
            out.push_back(l);
    return out;
}

std::string q(const std::string& text) {
    return "'" + text + "'";
}

// Refers to the four files buttonSet writes for the same base, plus a grey tint for the disabled
// state.
std::vector<std::string> buttonTextures(const std::string& base) {
    return {"Tex_common = " + texPath(base + ".png"), "Tex_pointed = " + texPath(base + "_pointed.png"),
            "Tex_pressed = " + texPath(base + "_pressed.png"),
            "Tex_disabled = " + texPath(base + "_disabled.png"), "Color_disabled = 0.6 0.6 0.6 1"};
}

// An empty onClick leaves out the OnClick line, as the list scroll buttons do.
Block button(const std::string& name, int l, int t, int w, int h, const std::string& tex,
             const std::string& onClick) {
    Block b{"IButton", name, props({rect(l, t, w, h), "Enable = 1", "Visible = 1", "TabStop = 1"}), {}};
    for (auto& p : buttonTextures(tex))
        b.props.push_back(p);
    if (!onClick.empty())
        b.props.push_back("OnClick = " + q(onClick));
    return b;
}

// A panel shows one texture under a white, fully opaque tint.
Block panel(const std::string& name, int l, int t, int w, int h, const std::string& tex) {
    return {"IPanel",
            name,
            props({rect(l, t, w, h), "Visible = 1", "Tex = " + texPath(tex), "Color = 1 1 1 1"}),
            {}};
}

// ---- screens ----

void loadingScreen(Output& out) {
    // Seven 1024×192 frames are stacked into one 1024×1344 strip, frame k starting at y=192k. Each
    // frame has the title, its stage text and the ball further along the line.
    const char* stages[7] = {"Getting ready",         "Warming up the sound", "Setting out the menus",
                             "Loading the intro",     "Opening the lobby",    "Laying the table",
                             "Picking up the cursors"};
    const int fw = 1024, fh = 192;
    // Black and fully opaque.
    Image strip(fw, fh * 7, rgb(0, 0, 0));
    for (int k = 0; k < 7; ++k) {
        float y0 = static_cast<float>(k * fh);
        drawTitle(strip, "ZELVIK FOOTBALL", fw * 0.5f, y0 + 78, 64, kText);
        drawText(strip, stages[k], fw * 0.5f, y0 + 128, 26, rgb(0.7f, 0.8f, 0.95f), Align::Center, false);
        // A ball rolling along under the title, one step per frame.
        float bx = 180 + (fw - 360) * k / 6.0f;
        drawLine(strip, 160, y0 + 168, fw - 160.0f, y0 + 168, 2, rgb(0.2f, 0.35f, 0.25f));
        fillCircle(strip, bx, y0 + 158, 10, rgb(0.97f, 0.97f, 0.97f));
        strokeArc(strip, bx, y0 + 158, 6, 2, k * 0.9f, k * 0.9f + 2.0f, rgb(0.3f, 0.3f, 0.3f));
    }
    writeWidgetTexture(out, "loading_strip.png", strip);
    writeWidgetTexture(out, "loading_full.png", barImage(512, 32, rgb(0.2f, 0.75f, 0.35f), kGold));
    writeWidgetTexture(out, "loading_empty.png",
                       barImage(512, 32, rgb(0.1f, 0.13f, 0.2f), rgb(0.14f, 0.18f, 0.26f)));
    // The full and empty bars share one rectangle, with the full bar listed first.
    out.writeText("Data/interface/loadingmenu.txt",
                  file("Loading screen: full bar, empty bar, then the seven-frame strip.",
                       {panel("LoadBarFull", 400, 1000, 800, 36, "loading_full.png"),
                        panel("LoadBarEmpty", 400, 1000, 800, 36, "loading_empty.png"),
                        panel("LoadStrip", 300, 560, 1000, 1316, "loading_strip.png")}));
}

void videoScreen(Output& out) {
    out.writeText("Data/interface/videomenu.txt",
                  file("Intro video; any key but Escape is ignored, Escape skips it.",
                       {{"IVideo",
                         "IntroVideo",
                         props({rect(0, 0, 1600, 1200), "Visible = 1", "Path = 'Data/video/intro.avi'"}),
                         {}}}));
}

void mainMenu(Output& out) {
    // The 1024×768 backdrop is shown by a panel covering the whole 1600×1200 design area, so the
    // text drawn here uses the texture's own pixel coordinates.
    Image bg = backdrop(1024, 768, true);
    drawTitle(bg, "ZELVIK FOOTBALL", 512, 150, 92, kText);
    drawText(bg, "TABLE FOOTBALL  \xC2\xB7  TRAINING  \xC2\xB7  NETWORK PLAY", 512, 196, 22,
             rgb(0.6f, 0.75f, 0.95f), Align::Center, false);
    drawText(bg, "Up / Down to choose, Enter to play", 512, 750, 18, rgb(0.65f, 0.7f, 0.8f), Align::Center,
             false);
    writeWidgetTexture(out, "menu_bg.png", bg);
    // The item faces are 512×128 and are shown in 800×200 rectangles, both with a 4:1 ratio.
    buttonSet(out, "item_training", 512, 128, "TRAINING", "Play a match against the computer", kAccent);
    buttonSet(out, "item_network", 512, 128, "NETWORK GAME", "Log in and challenge other players",
              rgb(0.18f, 0.4f, 0.8f));
    buttonSet(out, "item_options", 512, 128, "OPTIONS", "Window, sound, controls and server",
              rgb(0.45f, 0.35f, 0.7f));
    buttonSet(out, "item_help", 512, 128, "HOW TO PLAY", "The keys and the mouse", rgb(0.15f, 0.5f, 0.55f));
    buttonSet(out, "item_exit", 512, 128, "EXIT", "Leave the game", rgb(0.6f, 0.16f, 0.16f));
    buttonSet(out, "item_replays", 512, 128, "REPLAYS", "Watch recorded matches again",
              rgb(0.55f, 0.4f, 0.12f));
    // up=0 makes arrow_down and up=1 makes arrow_up, the int converting to arrowImage's bool.
    for (int up = 0; up < 2; ++up) {
        std::string base = up ? "arrow_up" : "arrow_down";
        writeWidgetTexture(out, base + ".png", arrowImage(128, up, Look::Common));
        writeWidgetTexture(out, base + "_pointed.png", arrowImage(128, up, Look::Pointed));
        writeWidgetTexture(out, base + "_pressed.png", arrowImage(128, up, Look::Pressed));
        writeWidgetTexture(out, base + "_disabled.png", arrowImage(128, up, Look::Disabled));
    }
    // All six item buttons share the rectangle at (400, 570), which lies between UpBtn (ending at
    // y=555) and DownBtn (starting at 785). NetworkBtn's click names the handler LoginBtnOnClick.
    out.writeText("Data/interface/mainmenu.txt",
                  file("Main menu: backdrop, up arrow, the carousel items, down arrow.",
                       {panel("MainBg", 0, 0, 1600, 1200, "menu_bg.png"),
                        button("UpBtn", 700, 455, 200, 100, "arrow_up", "UpBtnOnClick"),
                        button("TrainingBtn", 400, 570, 800, 200, "item_training", "TrainingBtnOnClick"),
                        button("NetworkBtn", 400, 570, 800, 200, "item_network", "LoginBtnOnClick"),
                        button("ReplaysBtn", 400, 570, 800, 200, "item_replays", "ReplaysBtnOnClick"),
                        button("OptionsBtn", 400, 570, 800, 200, "item_options", "OptionsBtnOnClick"),
                        button("HelpBtn", 400, 570, 800, 200, "item_help", "HelpBtnOnClick"),
                        button("ExitBtn", 400, 570, 800, 200, "item_exit", "ExitBtnOnClick"),
                        button("DownBtn", 700, 785, 200, 100, "arrow_down", "DownBtnOnClick")}));
}

Block edit(const std::string& name, int l, int t, int w, int h, int maxLen, bool password) {
    Block b{"IEdit",
            name,
            props({rect(l, t, w, h), "Enable = 1", "Visible = 1", "TabStop = 1",
                   "Tex_common = " + texPath("field.png"), "Tex_pointed = " + texPath("field_pointed.png"),
                   "Tex_focus = " + texPath("field_focus.png"), "Tex_disabled = " + texPath("field.png"),
                   "Color_disabled = 0.5 0.5 0.5 1", "Font.Name = 'Arial'", "Font.Height = 22",
                   "Font.Color = 0.95 0.97 1 1", "MaxTextLen = " + std::to_string(maxLen), "TextOffsetX = 14",
                   "TextOffsetY = 12", "Clear_caret = 8"}),
            {}};
    // Only password fields get the type line.
    if (password)
        b.props.push_back("type = 'password'");
    return b;
}

void loginScreen(Output& out) {
    Image bg = backdrop(1024, 768, false);
    // s converts the 1600-wide design coordinates to pixels of the 1024-wide backdrop. The 800×750
    // card becomes 512×480 and is placed at (256, 179).
    const float s = 1024.0f / 1600.0f;
    Image card = cardImage(static_cast<int>(800 * s), static_cast<int>(750 * s), "NETWORK GAME");
    // blend with coverage 1 lays the card over the backdrop using the card's own alpha.
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(400 * s) + x, static_cast<int>(280 * s) + y, card.get(x, y), 1.0f);
    // Each caption sits 12 design units above the top of its edit box (478 vs 490, 608 vs 620, 738
    // vs 750).
    drawText(bg, "Login", 560 * s, 478 * s, 22, rgb(0.75f, 0.82f, 0.95f), Align::Left, false);
    drawText(bg, "Password", 560 * s, 608 * s, 22, rgb(0.75f, 0.82f, 0.95f), Align::Left, false);
    drawText(bg, "Room (optional, e.g. Room 2)", 560 * s, 738 * s, 22, rgb(0.75f, 0.82f, 0.95f), Align::Left,
             false);
    drawText(bg, "The server and port are set in Options", 800 * s, 1000 * s, 16, rgb(0.5f, 0.58f, 0.7f),
             Align::Center, false);
    writeWidgetTexture(out, "login_bg.png", bg);
    const Image field = fieldImage(256, 40);
    // The names end in .png, so BottomFirst flips the image before encoding.
    writeWidgetTexture(out, "field.png", field, TgaRows::BottomFirst);
    // The pointed and focus states are copies of the field with a brighter or gold frame drawn
    // over the same outline.
    Image pointed = field;
    strokeRoundRect(pointed, 2, 2, 254, 38, 8, 2, rgb(0.6f, 0.75f, 1.0f));
    writeWidgetTexture(out, "field_pointed.png", pointed, TgaRows::BottomFirst);
    Image focus = field;
    strokeRoundRect(focus, 2, 2, 254, 38, 8, 3, kGold);
    writeWidgetTexture(out, "field_focus.png", focus, TgaRows::BottomFirst);
    // The backdrop colour fills the corners outside the rounded shape instead of leaving them
    // clear.
    buttonSet(out, "btn_login", 256, 80, "LOG IN", "", kAccent, rgb(0.1f, 0.15f, 0.25f));
    buttonSet(out, "btn_back", 256, 80, "BACK", "", rgb(0.35f, 0.38f, 0.45f), rgb(0.1f, 0.15f, 0.25f));
    out.writeText("Data/interface/loginmenu.txt",
                  file("Login screen: backdrop, login name, password, room, log in, back.",
                       {panel("LoginBg", 0, 0, 1600, 1200, "login_bg.png"),
                        edit("LoginEdit", 560, 490, 480, 70, 24, false),
                        edit("PasswordEdit", 560, 620, 480, 70, 128, true),
                        edit("RoomEdit", 560, 750, 480, 70, 32, false),
                        button("LoginBtn", 560, 870, 230, 80, "btn_login", "LoginBtnOnClick"),
                        button("BackBtn", 810, 870, 230, 80, "btn_back", "BackBtnOnClick")}));
}

// The scroll buttons are children placed from the list's own width and height. For PlayerList
// (480×390) they are 40×40 at (436, 4) and (436, 346). They have no OnClick and use the scroll_up
// and scroll_down faces from lobbyScreen.
Block list(const std::string& name, int l, int t, int w, int h) {
    Block b{"IList",
            name,
            props({rect(l, t, w, h), "Enable = 1", "Visible = 1", "Click_Visible = 1",
                   "Tex = " + texPath("list_bg.png"), "TexLines = " + texPath("list_line.png"),
                   "Color_common = 1 1 1 1", "Color_disabled = 0.4 0.4 0.4 1", "LineSize = 28",
                   "TextOffsetX = 14", "TextOffsetY = 8", "Font.Color = 0.92 0.95 1 1"}),
            {}};
    b.children.push_back(button(name + "BtnUp", w - 44, 4, 40, 40, "scroll_up", ""));
    b.children.push_back(button(name + "BtnDown", w - 44, h - 44, 40, 40, "scroll_down", ""));
    return b;
}

void lobbyScreen(Output& out) {
    Image bg = backdrop(1024, 768, false);
    const float s = 1024.0f / 1600.0f;
    drawText(bg, "PLAYERS ONLINE", 80 * s, 232 * s, 20, kGold, Align::Left);
    drawText(bg, "INVITATIONS", 620 * s, 232 * s, 20, kGold, Align::Left);
    drawText(bg, "RUNNING MATCHES", 620 * s, 552 * s, 20, kGold, Align::Left);
    drawText(bg, "CHAT", 80 * s, 858 * s, 20, kGold, Align::Left);
    drawText(bg, "REASON FOR A REPORT", 80 * s, 672 * s, 20, kGold, Align::Left);
    writeWidgetTexture(out, "lobby_bg.png", bg);
    // A dark-blue gradient with an accent line three pixels thick at its bottom.
    Image header(1024, 96, rgb(0.03f, 0.05f, 0.09f));
    verticalGradient(header, 0, 0, 1024, 96, rgb(0.1f, 0.18f, 0.32f), rgb(0.03f, 0.05f, 0.09f));
    drawLine(header, 0, 94, 1024, 94, 3, kAccent);
    drawTitle(header, "ZELVIK FOOTBALL", 40, 58, 40, kText, Align::Left);
    drawText(header, "LOBBY", 984, 58, 30, kGold, Align::Right);
    writeWidgetTexture(out, "lobby_header.png", header);

    // The list backdrop and line highlight are written BottomFirst, as lists expect. Both are
    // vertically symmetric, so only the row order in the file changes.
    Image listBg(256, 256, kClear);
    fillRoundRect(listBg, 2, 2, 254, 254, 10, rgb(0.03f, 0.05f, 0.09f, 0.85f));
    strokeRoundRect(listBg, 2, 2, 254, 254, 10, 2, rgb(0.3f, 0.42f, 0.62f));
    writeWidgetTexture(out, "list_bg.png", listBg, TgaRows::BottomFirst);
    writeWidgetTexture(out, "list_line.png",
                       barImage(256, 16, rgb(0.16f, 0.4f, 0.7f), rgb(0.1f, 0.3f, 0.55f)),
                       TgaRows::BottomFirst);
    // Each scroll face is a framed 64×64 dark square with the 64×32 arrow in rows 16 to 47.
    for (int up = 0; up < 2; ++up) {
        std::string base = up ? "scroll_up" : "scroll_down";
        auto arrow = [&](Look look) {
            Image a = arrowImage(64, up, look);
            Image sq(64, 64, kClear);
            fillRoundRect(sq, 2, 2, 62, 62, 8, rgb(0.06f, 0.09f, 0.15f));
            // The arrow is copied with set, and the frame is stroked afterwards so it is drawn
            // over the copied rows.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x)
                    sq.set(x, y + 16, a.get(x, y));
            strokeRoundRect(sq, 2, 2, 62, 62, 8, 2, rgb(0.3f, 0.42f, 0.62f));
            return sq;
        };
        writeWidgetTexture(out, base + ".png", arrow(Look::Common));
        writeWidgetTexture(out, base + "_pointed.png", arrow(Look::Pointed));
        writeWidgetTexture(out, base + "_pressed.png", arrow(Look::Pressed));
        writeWidgetTexture(out, base + "_disabled.png", arrow(Look::Disabled));
    }
    buttonSet(out, "btn_map", 256, 72, "MAP", "", rgb(0.25f, 0.45f, 0.6f));
    buttonSet(out, "btn_invite", 256, 72, "INVITE", "", kAccent);
    buttonSet(out, "btn_all", 96, 72, "ALL", "", kAccent);
    buttonSet(out, "btn_accept", 256, 72, "ACCEPT", "", rgb(0.18f, 0.4f, 0.8f));
    // Beside Accept: declines the selected invitation.
    buttonSet(out, "btn_any", 96, 72, "NO", "", rgb(0.6f, 0.16f, 0.16f));
    buttonSet(out, "btn_menu", 320, 80, "MAIN MENU", "", rgb(0.6f, 0.16f, 0.16f));
    buttonSet(out, "btn_send", 128, 64, "SEND", "", kAccent);
    buttonSet(out, "btn_watch", 256, 72, "WATCH", "", rgb(0.55f, 0.4f, 0.12f));
    buttonSet(out, "btn_save_replay", 256, 72, "SAVE REPLAY", "", rgb(0.55f, 0.4f, 0.12f));
    buttonSet(out, "btn_ranking", 160, 64, "RANKING", "", rgb(0.45f, 0.35f, 0.7f));
    buttonSet(out, "btn_history", 160, 64, "HISTORY", "", rgb(0.45f, 0.35f, 0.7f));
    buttonSet(out, "btn_next_room", 164, 52, "NEXT ROOM", "", rgb(0.25f, 0.45f, 0.6f));
    buttonSet(out, "btn_block", 256, 60, "BLOCK", "", rgb(0.6f, 0.16f, 0.16f));
    buttonSet(out, "btn_unblock", 256, 60, "UNBLOCK", "", rgb(0.35f, 0.38f, 0.45f));
    buttonSet(out, "btn_report", 256, 60, "REPORT", "", rgb(0.55f, 0.4f, 0.12f));

    // Three posters; each one's Tex line is appended to the single SponsorAd block in order, ad_1
    // to ad_3.
    const char* sponsors[3][2] = {{"TURTLE BOOTS", "Grip for every pitch"},
                                  {"ZELVIK COLA", "The taste of the final"},
                                  {"FELT & CO", "Tables since 1924"}};
    const Color tones[3] = {rgb(0.12f, 0.45f, 0.25f), rgb(0.6f, 0.12f, 0.12f), rgb(0.2f, 0.25f, 0.55f)};
    // The 180×202 rectangle has nearly the proportions of the 256×288 posters (0.891 vs 0.889).
    Block ad{"IAd", "SponsorAd", props({rect(1250, 826, 180, 202), "Enable = 1", "Visible = 1"}), {}};
    for (int i = 0; i < 3; ++i) {
        Image poster(256, 288);
        verticalGradient(poster, 0, 0, 256, 288, mix(tones[i], rgb(1, 1, 1), 0.25f), scale(tones[i], 0.5f));
        strokeRoundRect(poster, 6, 6, 250, 282, 14, 3, kGold);
        fillCircle(poster, 128, 120, 52, rgb(1, 1, 1, 0.15f));
        drawTitle(poster, sponsors[i][0], 128, 212, 26, kText);
        drawText(poster, sponsors[i][1], 128, 246, 16, rgb(0.9f, 0.92f, 0.95f), Align::Center, false);
        drawText(poster, std::to_string(i + 1), 128, 140, 60, kGold, Align::Center);
        std::string name = "ad_" + std::to_string(i + 1) + ".png";
        writeWidgetTexture(out, name, poster);
        ad.props.push_back("Tex = " + texPath(name));
    }

    // The blocks follow the order given in the file comment. BlockBtn and UnblockBtn share one
    // rectangle; the comment says only one of them is shown.
    out.writeText(
        "Data/interface/multiplayermenu.txt",
        file("Lobby: backdrop, sponsor ad, map / invite / invite all / accept / accept any, player list,\n"
             "// invitation list, main menu button, chat list, chat text, send, header; running matches, "
             "watch,\n"
             "// save replay; ranking, history; the map line, the room line, next room; the reason for a\n"
             "// report, block / unblock (one place, one shown), report.",
             {panel("LobbyBg", 0, 0, 1600, 1200, "lobby_bg.png"), ad,
              button("MapBtn", 1160, 250, 360, 80, "btn_map", "MapBtnOnClick"),
              button("InviteBtn", 1160, 350, 260, 80, "btn_invite", "InviteBtnOnClick"),
              button("InviteAllBtn", 1430, 350, 90, 80, "btn_all", "InviteAllBtnOnClick"),
              button("AcceptBtn", 1160, 450, 260, 80, "btn_accept", "AcceptBtnOnClick"),
              button("AcceptAnyBtn", 1430, 450, 90, 80, "btn_any", "AcceptAnyBtnOnClick"),
              list("PlayerList", 80, 250, 480, 390), list("InvitationList", 620, 250, 480, 270),
              button("ExitBtn", 1160, 1040, 360, 90, "btn_menu", "ExitBtnOnClick"),
              list("ChatList", 80, 870, 1020, 210), edit("ChatText", 80, 1095, 870, 64, 120, false),
              button("ChatBtn", 960, 1095, 140, 64, "btn_send", "ChatBtnOnClick"),
              panel("LobbyHeader", 0, 0, 1600, 150, "lobby_header.png"),
              list("MatchList", 620, 570, 480, 240),
              button("WatchBtn", 1160, 550, 360, 80, "btn_watch", "WatchBtnOnClick"),
              button("SaveReplayBtn", 1160, 645, 360, 80, "btn_save_replay", "SaveReplayBtnOnClick"),
              button("RankingBtn", 1160, 736, 175, 70, "btn_ranking", "RankingBtnOnClick"),
              button("HistoryBtn", 1345, 736, 175, 70, "btn_history", "HistoryBtnOnClick"),
              Block{"ILabel",
                    "MapLabel",
                    props({rect(1160, 196, 400, 40), "Text = ''", "Font.Name = 'Arial'", "Font.Height = 18",
                           "Font.Color = 1 0.8 0.25 1"}),
                    {}},
              // Between the header and the players list: the lobby room and the count online in all, and
              // at the right end of the list's title, the move to the next room (rooms).
              Block{"ILabel",
                    "RoomLabel",
                    props({rect(80, 158, 480, 36), "Text = ''", "Font.Name = 'Arial'", "Font.Height = 18",
                           "Font.Color = 0.92 0.95 1 1"}),
                    {}},
              button("NextRoomBtn", 396, 195, 164, 52, "btn_next_room", "NextRoomBtnOnClick"),
              // Under the players list, acting on its selected player (community).
              edit("ReportReason", 80, 686, 480, 60, 200, false),
              button("BlockBtn", 80, 756, 235, 54, "btn_block", "BlockBtnOnClick"),
              button("UnblockBtn", 80, 756, 235, 54, "btn_unblock", "UnblockBtnOnClick"),
              button("ReportBtn", 325, 756, 235, 54, "btn_report", "ReportBtnOnClick")}));
}

// ---- options, help ----

// The keys and the mouse, on a card shown by "How to play" and by F1 in a match.
Image helpCardImage(int w, int h) {
    // Twelve rows start at 29% of the height, 5.4% apart, in text 3.4% high. At 1280×800 the first
    // row is at y=232 and the last at 707.2, with size 27 and the footer at 760. Keys are
    // right-aligned at 25% of the width and their text starts at 28%, about 38 px further right.
    Image img = cardImage(w, h, "HOW TO PLAY");
    struct Row {
        const char* keys;
        const char* what;
    };
    const Row rows[] = {
        {"Left click", "select a dib of yours; aim with the mouse, click again (or drag) to kick"},
        {"1 to 5", "select a dib by its number"},
        {"Space", "kick the selected dib with no force: it stops"},
        {"` (left of 1)", "let go of the selected dib"},
        {"Z  X  V", "choose the spell Slow, Fast or Freeze, then click a piece near your dib"},
        {"M", "choose Mines, then click on your half: a rival dib that runs into it dies"},
        {"Backspace", "put the chosen spell away"},
        {"Right button / Ctrl", "hold to look around with the mouse"},
        {"W A S D, arrows", "move the camera;  Q E, Page Up / Down: lower, raise;  Shift: faster"},
        {"F", "smoothing on or off"},
        {"Esc", "pause menu"},
        {"F1  /  F12", "this help in a match  /  the frame rate"},
    };
    const float top = h * 0.29f, step = h * 0.054f;
    const int size = static_cast<int>(h * 0.034f);
    // The row count comes from the array, so a row can be added here alone, as long as the rows
    // still end above the footer.
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const float y = top + step * static_cast<float>(i);
        drawText(img, rows[i].keys, w * 0.25f, y, size, kGold, Align::Right);
        drawText(img, rows[i].what, w * 0.28f, y, size, kText, Align::Left, false);
    }
    drawText(img, "A goal: the ball's centre crosses the end of the field.  The match lasts 20 minutes.",
             w * 0.5f, h * 0.95f, static_cast<int>(h * 0.03f), rgb(0.6f, 0.7f, 0.85f), Align::Center, false);
    return img;
}

void helpScreen(Output& out) {
    writeWidgetTexture(out, "help_bg.png", backdrop(1024, 768, false));
    writeWidgetTexture(out, "help_card.png", helpCardImage(1280, 800));
    buttonSet(out, "btn_help_back", 256, 80, "BACK", "", rgb(0.35f, 0.38f, 0.45f));
    out.writeText("Data/interface/helpmenu.txt",
                  file("How to play: backdrop, the card of keys, back.",
                       {panel("HelpBgPanel", 0, 0, 1600, 1200, "help_bg.png"),
                        panel("HelpCard", 100, 80, 1400, 875, "help_card.png"),
                        button("BackBtn", 650, 1010, 300, 94, "btn_help_back", "BackBtnOnClick")}));
}

// Left: caption x, widget x; right the same. Rows in design pixels.
constexpr int kOptRowTop = 250, kOptRowStep = 74, kOptRowHeight = 58;
constexpr int kOptLeftCaption = 130, kOptLeftWidget = 500, kOptRightCaption = 930, kOptRightWidget = 1170;

// optRow(i) = 250 + 74i, so row 9 is at 916. Widgets are 58 high, which leaves 16 between rows.
int optRow(int i) {
    return kOptRowTop + i * kOptRowStep;
}

// An option button with the blank btn_choice faces, an empty Caption and a handler named after it,
// such as SizeBtnOnClick.
Block choice(const std::string& name, int l, int t, int w) {
    Block b = button(name, l, t, w, kOptRowHeight, "btn_choice", name + "OnClick");
    for (const char* p : {"Caption = ''", "TextPosX = 16", "TextPosY = 13", "Font.Name = 'Arial'",
                          "Font.Height = 20", "Font.Color = 0.96 0.97 1 1"})
        b.props.push_back(p);
    return b;
}

// Like edit, but 58 high with text one step smaller. The rewrite matches the exact strings edit
// emits and changes nothing if those strings differ.
Block optEdit(const std::string& name, int l, int t, int w, int maxLen) {
    Block b = edit(name, l, t, w, kOptRowHeight, maxLen, false);
    for (auto& p : b.props) {
        if (p == "TextOffsetY = 12")
            p = "TextOffsetY = 13";
        else if (p == "Font.Height = 22")
            p = "Font.Height = 20";
    }
    return b;
}

void optionsScreen(Output& out) {
    Image bg = backdrop(1024, 768, false);
    const float s = 1024.0f / 1600.0f;
    // The 1500×1080 card becomes 960×691 px at (32, 38).
    Image card = cardImage(static_cast<int>(1500 * s), static_cast<int>(1080 * s), "");
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(50 * s) + x, static_cast<int>(60 * s) + y, card.get(x, y), 1.0f);
    drawTitle(bg, "OPTIONS", 800 * s, 165 * s, 52, kGold);
    const Color caption = rgb(0.78f, 0.85f, 0.97f);
    const char* left[] = {"Window size",       "Width  \xC3\x97  height",
                          "Full screen",       "Vertical sync",
                          "Smoothing",         "Lighting",
                          "Sound volume",      "Music volume",
                          "Mouse sensitivity", "Camera speed"};
    // Captions sit 40 design units below their row's top, at x=130 on the left and x=930 on the
    // right.
    for (int i = 0; i < 10; ++i)
        drawText(bg, left[i], kOptLeftCaption * s, (optRow(i) + 40) * s, 19, caption, Align::Left, false);
    const char* right[] = {"Server address", "Server port", "Time server", "Login name", "Music in a match"};
    for (int i = 0; i < 5; ++i)
        drawText(bg, right[i], kOptRightCaption * s, (optRow(i) + 40) * s, 19, caption, Align::Left, false);
    // Range hints for the sound and music rows (6 and 7). They start 200 units right of the widget
    // column, past the 170-wide edits.
    drawText(bg, "0 to 100", (kOptLeftWidget + 200) * s, (optRow(6) + 40) * s, 15, rgb(0.5f, 0.58f, 0.7f),
             Align::Left, false);
    drawText(bg, "0 to 100", (kOptLeftWidget + 200) * s, (optRow(7) + 40) * s, 15, rgb(0.5f, 0.58f, 0.7f),
             Align::Left, false);
    // The notes run down the right column from optRow(5)+50 = 670, 42 apart, below the five
    // right-hand rows, which end at 604.
    const char* notes[] = {"Apply saves to config.ini and uses what it can at once.",
                           "Esc or Back leaves without saving.", "A new server is used at the next log-in.",
                           "An empty time server: the game server keeps the time."};
    for (int i = 0; i < 4; ++i)
        drawText(bg, notes[i], kOptRightCaption * s, (optRow(5) + 50 + i * 42) * s, 16,
                 rgb(0.6f, 0.68f, 0.8f), Align::Left, false);
    writeWidgetTexture(out, "options_bg.png", bg);
    // The empty label leaves the faces blank, so the choice text comes from the button's own
    // Caption and font properties.
    buttonSet(out, "btn_choice", 256, 48, "", "", rgb(0.22f, 0.32f, 0.5f));
    buttonSet(out, "btn_apply", 256, 80, "APPLY", "", kAccent);

    const int lw = kOptLeftWidget, rw = kOptRightWidget;
    // A message line spanning both columns, from x=130 to 1470.
    Block message{"ILabel",
                  "MessageLabel",
                  props({rect(kOptLeftCaption, 1010, 1340, 40), "Text = ''", "Font.Name = 'Arial'",
                         "Font.Height = 22", "Font.Color = 1 0.8 0.25 1"}),
                  {}};
    // BackBtn uses the btn_help_back faces written by helpScreen. Texture references are only
    // paths, so the faces must exist once every screen has been written.
    out.writeText(
        "Data/interface/optionsmenu.txt",
        file("Options: backdrop, window size, width and height, full screen, vertical sync, smoothing,\n"
             "// lighting, sound and music volume, mouse sensitivity, camera speed, server address, port,\n"
             "// time server, login name, music in a match, the message line, apply, back.",
             {panel("OptionsBg", 0, 0, 1600, 1200, "options_bg.png"),
              choice("SizeBtn", lw, optRow(0), 360),
              optEdit("WidthEdit", lw, optRow(1), 170, 5),
              optEdit("HeightEdit", lw + 190, optRow(1), 170, 5),
              choice("FullscreenBtn", lw, optRow(2), 360),
              choice("VsyncBtn", lw, optRow(3), 360),
              choice("SmoothBtn", lw, optRow(4), 360),
              choice("LightBtn", lw, optRow(5), 360),
              optEdit("SoundEdit", lw, optRow(6), 170, 3),
              optEdit("MusicEdit", lw, optRow(7), 170, 3),
              optEdit("MouseEdit", lw, optRow(8), 170, 8),
              optEdit("CameraEdit", lw, optRow(9), 170, 8),
              optEdit("ServerEdit", rw, optRow(0), 350, 253),
              optEdit("PortEdit", rw, optRow(1), 170, 5),
              optEdit("TimeEdit", rw, optRow(2), 350, 260),
              optEdit("LoginEdit", rw, optRow(3), 350, 24),
              choice("MatchMusicBtn", rw, optRow(4), 170),
              message,
              button("ApplyBtn", 860, 1070, 300, 94, "btn_apply", "ApplyBtnOnClick"),
              button("BackBtn", 1190, 1070, 300, 94, "btn_help_back", "BackBtnOnClick")}));
}

// Before a training match: field and formation, the files not offered, play, back.
void trainingScreen(Output& out) {
    Image bg = backdrop(1024, 768, false);
    const float s = 1024.0f / 1600.0f;
    // The 900×700 card becomes 576×448 px at (224, 128).
    Image card = cardImage(static_cast<int>(900 * s), static_cast<int>(700 * s), "");
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(350 * s) + x, static_cast<int>(200 * s) + y, card.get(x, y), 1.0f);
    drawTitle(bg, "TRAINING", 800 * s, 300 * s, 48, kGold);
    const Color caption = rgb(0.78f, 0.85f, 0.97f);
    drawText(bg, "Field", 430 * s, 430 * s, 22, caption, Align::Left, false);
    drawText(bg, "Formation", 430 * s, 530 * s, 22, caption, Align::Left, false);
    drawText(bg, "Click to choose the next one; Enter plays, Esc goes back.", 800 * s, 870 * s, 16,
             rgb(0.6f, 0.68f, 0.8f), Align::Center, false);
    writeWidgetTexture(out, "training_bg.png", bg);
    buttonSet(out, "btn_start", 256, 80, "PLAY", "", kAccent);
    // An empty reddish label between the formation row and the buttons.
    Block broken{"ILabel",
                 "BrokenLabel",
                 props({rect(400, 600, 840, 40), "Text = ''", "Font.Name = 'Arial'", "Font.Height = 18",
                        "Font.Color = 1 0.55 0.45 1"}),
                 {}};
    // The choice rows at 392 and 492 are 58 high and sit beside the captions drawn at 430 and 530
    // design units.
    Block field = choice("FieldBtn", 700, 392, 460);
    Block formation = choice("FormationBtn", 700, 492, 460);
    out.writeText("Data/interface/trainingmenu.txt",
                  file("Training: backdrop, field, formation, the files not offered, play, back.",
                       {panel("TrainingBg", 0, 0, 1600, 1200, "training_bg.png"), field, formation, broken,
                        button("PlayBtn", 500, 680, 280, 90, "btn_start", "PlayBtnOnClick"),
                        button("BackBtn", 820, 680, 280, 90, "btn_help_back", "BackBtnOnClick")}));
}

// The lobby's MAP: the field and formation of the matches the player sets up.
void mapScreen(Output& out) {
    Image bg = backdrop(1024, 768, false);
    const float s = 1024.0f / 1600.0f;
    // Same layout as the training screen; Apply uses the btn_apply faces from optionsScreen.
    Image card = cardImage(static_cast<int>(900 * s), static_cast<int>(700 * s), "");
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(350 * s) + x, static_cast<int>(200 * s) + y, card.get(x, y), 1.0f);
    drawTitle(bg, "MAP", 800 * s, 300 * s, 48, kGold);
    const Color caption = rgb(0.78f, 0.85f, 0.97f);
    drawText(bg, "Field", 430 * s, 430 * s, 22, caption, Align::Left, false);
    drawText(bg, "Formation", 430 * s, 530 * s, 22, caption, Align::Left, false);
    drawText(bg, "For the matches you set up. Your guest needs the same files.", 800 * s, 830 * s, 16,
             rgb(0.6f, 0.68f, 0.8f), Align::Center, false);
    drawText(bg, "Click to choose the next one; Enter applies, Esc goes back.", 800 * s, 870 * s, 16,
             rgb(0.6f, 0.68f, 0.8f), Align::Center, false);
    writeWidgetTexture(out, "map_bg.png", bg);
    Block broken{"ILabel",
                 "BrokenLabel",
                 props({rect(400, 600, 840, 40), "Text = ''", "Font.Name = 'Arial'", "Font.Height = 18",
                        "Font.Color = 1 0.55 0.45 1"}),
                 {}};
    out.writeText("Data/interface/mapmenu.txt",
                  file("The lobby's map: backdrop, field, formation, the files not offered, apply, back.",
                       {panel("MapBg", 0, 0, 1600, 1200, "map_bg.png"), choice("FieldBtn", 700, 392, 460),
                        choice("FormationBtn", 700, 492, 460), broken,
                        button("ApplyBtn", 500, 680, 280, 90, "btn_apply", "ApplyBtnOnClick"),
                        button("BackBtn", 820, 680, 280, 90, "btn_help_back", "BackBtnOnClick")}));
}

void pauseScreen(Output& out) {
    // The 512×464 card is shown in a 600×540 panel spanning y 330 to 870, which holds the label
    // and both buttons.
    writeWidgetTexture(out, "pause_card.png", cardImage(512, 464, ""));
    buttonSet(out, "btn_continue", 320, 80, "CONTINUE", "", kAccent, rgb(0.1f, 0.15f, 0.26f));
    buttonSet(out, "btn_leave", 320, 80, "LEAVE MATCH", "", rgb(0.6f, 0.16f, 0.16f), rgb(0.1f, 0.15f, 0.26f));
    Block label{"ILabel",
                "PauseLabel",
                props({rect(500, 360, 600, 120), "CenterX = 800", "CenterY = 420", "Text = 'PAUSED'",
                       "TextPosX = 225", "TextPosY = 52", "Font.Name = 'Arial'", "Font.Height = 40",
                       "Font.Color = 1 0.8 0.25 1"}),
                {}};
    out.writeText("Data/interface/gamemenu.txt",
                  file("Pause menu: card, title, continue, leave the match.",
                       {panel("PauseCard", 500, 330, 600, 540, "pause_card.png"), label,
                        button("ContinueBtn", 600, 540, 400, 100, "btn_continue", "ContinueBtnOnClick"),
                        button("ExitBtn", 600, 680, 400, 100, "btn_leave", "ExitBtnOnClick")}));
}

// Help-panel texts all get the same placeholder rectangle, 360×30 at the origin; only the text,
// size and colour differ.
Block label(const std::string& name, const std::string& text, int size, const std::string& colour) {
    return {"ILabel",
            name,
            props({rect(0, 0, 360, 30), "Text = " + q(text), "Font.Name = 'Arial'",
                   "Font.Height = " + std::to_string(size), "Font.Color = " + colour}),
            {}};
}

// A bar with separate textures for its filled and empty parts.
Block line(const std::string& name, int l, int t, int w, int h, const std::string& full,
           const std::string& empty) {
    return {"ILine",
            name,
            props({rect(l, t, w, h), "Visible = 1", "TextureDisable = " + texPath(empty),
                   "TextureEnable = " + texPath(full)}),
            {}};
}

void gameScreen(Output& out) {
    // Score plate with blue and red tiles at the ends; the score itself is the Score label drawn
    // over the same rectangle.
    Image plate(512, 128, kClear);
    fillRoundRect(plate, 4, 4, 508, 124, 24, rgb(0.06f, 0.09f, 0.15f));
    fillRoundRect(plate, 14, 24, 110, 104, 14, rgb(0.15f, 0.35f, 0.95f));
    fillRoundRect(plate, 402, 24, 498, 104, 14, rgb(0.9f, 0.15f, 0.12f));
    drawText(plate, "BLUE", 62, 72, 22, kText, Align::Center);
    drawText(plate, "RED", 450, 72, 22, kText, Align::Center);
    strokeRoundRect(plate, 4, 4, 508, 124, 24, 3, rgb(0.35f, 0.5f, 0.75f));
    writeWidgetTexture(out, "hud_score.png", plate);
    // The spell column near the left edge, gauges beside it; the help panel opens to its right.
    Image bar(160, 1024, kClear);
    fillRoundRect(bar, 4, 4, 156, 1020, 26, rgb(0.05f, 0.08f, 0.13f, 0.9f));
    strokeRoundRect(bar, 4, 4, 156, 1020, 26, 3, rgb(0.3f, 0.42f, 0.62f));
    writeWidgetTexture(out, "hud_bar.png", bar);
    writeWidgetTexture(out, "hud_help.png", cardImage(512, 168, ""));
    // Upright gauges that fill from the bottom: the image's bottom row is the file's first.
    writeWidgetTexture(out, "bar_mana.tga", gaugeImage(rgb(0.15f, 0.35f, 0.95f), rgb(0.5f, 0.85f, 1.0f)),
                       TgaRows::BottomFirst);
    writeWidgetTexture(out, "bar_time.tga", gaugeImage(rgb(0.9f, 0.45f, 0.05f), kGold), TgaRows::BottomFirst);
    writeWidgetTexture(out, "bar_empty.tga", gaugeImage(rgb(0.08f, 0.1f, 0.15f), rgb(0.13f, 0.16f, 0.22f)),
                       TgaRows::BottomFirst);
    // A bar no code drives: a fully clear mask leaves the screen as it is.
    out.writeBinary(kTexDir + "bar_none.tga", encodeTGA(Image(4, 4, kClear), true, TgaRows::BottomFirst));
    buttonSet(out, "btn_ready", 320, 96, "READY", "", kAccent);

    // spell sets Enable on the button. Only Slow, Fast and Freeze have it, and only they have keys
    // (Z, X, V).
    struct Slot {
        const char* name;
        Icon icon;
        char key;
        bool spell;
    };
    const Slot slots[9] = {{"Slow", Icon::Slow, 'Z', true},      {"Fast", Icon::Fast, 'X', true},
                           {"Heal", Icon::Heal, 0, false},       {"Dispel", Icon::Dispel, 0, false},
                           {"Reverse", Icon::Reverse, 0, false}, {"Freeze", Icon::Freeze, 'V', true},
                           {"Timeout", Icon::Timeout, 0, false}, {"Mines", Icon::Mines, 0, false},
                           {"Box", Icon::Box, 0, false}};
    std::vector<Block> blocks;
    blocks.push_back(panel("HudScore", 620, 8, 360, 96, "hud_score.png"));
    blocks.push_back(
        {"ILabel",
         "Score",
         props({rect(620, 8, 360, 96), "CenterX = 800", "CenterY = 56", "Text = '0 : 0'", "TextPosX = 130",
                "TextPosY = 48", "Font.Name = 'Arial'", "Font.Height = 44", "Font.Color = 1 1 1 1"}),
         {}});
    blocks.push_back(panel("SpellBar", 70, 150, 150, 1010, "hud_bar.png"));
    Block help = panel("HelpBg", 0, 0, 520, 170, "hud_help.png");
    help.props.push_back("Visible = 0");
    blocks.push_back(help);
    blocks.push_back(label("HelpName", "", 22, "1 0.8 0.25 1"));
    blocks.push_back(label("HelpLevel", "", 18, "0.85 0.9 1 1"));
    blocks.push_back(label("HelpMana", "", 18, "0.5 0.75 1 1"));
    blocks.push_back(label("HelpRadial", "", 18, "0.85 0.9 1 1"));
    blocks.push_back(label("HelpTime", "", 18, "0.85 0.9 1 1"));
    blocks.push_back(label("HelpStrenght", "", 18, "0.6 1 0.6 1"));
    // For each slot, the base name is lowercased (Slow gives spell_slow) and four faces are
    // written. Its 100×100 button sits at x=95, y=168+110i, so the ninth ends at 1148, inside the
    // bar panel spanning 150 to 1160.
    for (int i = 0; i < 9; ++i) {
        const Slot& s = slots[i];
        std::string base = std::string("spell_") + s.name;
        for (char& c : base)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        writeWidgetTexture(out, base + ".png", spellIcon(s.icon, false, s.key));
        writeWidgetTexture(out, base + "_locked.png", spellIcon(s.icon, true, s.key));
        // The tagged and pointed faces are the normal face with a 7 px gold or 4 px white frame;
        // the tagged face serves both pressed and tagclick.
        Image tagged = spellIcon(s.icon, false, s.key);
        strokeRoundRect(tagged, 4, 4, 124, 124, 18, 7, kGold);
        writeWidgetTexture(out, base + "_tagged.png", tagged);
        Image pointed = spellIcon(s.icon, false, s.key);
        strokeRoundRect(pointed, 4, 4, 124, 124, 18, 4, rgb(1, 1, 1));
        writeWidgetTexture(out, base + "_pointed.png", pointed);
        Block b{
            "IButton",
            s.name,
            props({rect(95, 168 + i * 110, 100, 100), std::string("Enable = ") + (s.spell ? "1" : "0"),
                   "Visible = 1", "Tex_common = " + texPath(base + ".png"),
                   "Tex_pointed = " + texPath(base + "_pointed.png"),
                   "Tex_pressed = " + texPath(base + "_tagged.png"),
                   "Tex_tagclick = " + texPath(base + "_tagged.png"),
                   "Tex_disabled = " + texPath(base + "_locked.png"), "Color_disabled = 0.75 0.75 0.75 1"}),
            {}};
        blocks.push_back(b);
    }
    // Gauges 20 wide at x=14 and x=42, left of the spell bar, which starts at 70.
    blocks.push_back(line("ManaLine", 14, 170, 20, 970, "bar_mana.tga", "bar_empty.tga"));
    blocks.push_back(line("TimeLine", 42, 170, 20, 970, "bar_time.tga", "bar_empty.tga"));
    // In a corner: the camera behind the own goal puts the own goalkeeper at the
    // bottom centre, and the set-up drags it.
    Block ready = button("ReadyBtn", 1270, 1080, 300, 96, "btn_ready", "ReadyBtnOnClick");
    blocks.push_back(ready);
    // A hidden 4×4 line that uses the clear bar_none.tga for both states.
    Block spare = line("SpareLine", 0, 0, 4, 4, "bar_none.tga", "bar_none.tga");
    spare.props.push_back("Visible = 0");
    blocks.push_back(spare);
    // F1: the card of keys over the match; the hint line of a first training
    // match (labels take no Visible: the display hides it).
    Block keys = panel("KeysCard", 260, 170, 1120, 700, "help_card.png");
    keys.props.push_back("Visible = 0");
    blocks.push_back(keys);
    writeWidgetTexture(out, "hud_hint.png",
                       barImage(512, 32, rgb(0.04f, 0.07f, 0.12f), rgb(0.06f, 0.1f, 0.17f)));
    Block hintBg = panel("HintBg", 330, 1110, 940, 60, "hud_hint.png");
    hintBg.props.push_back("Visible = 0");
    blocks.push_back(hintBg);
    blocks.push_back(
        {"ILabel",
         "HintLine",
         props({rect(350, 1118, 900, 44),
                "Text = 'Click a dib of yours, aim with the mouse, click again to kick.  F1: all keys'",
                "Font.Name = 'Arial'", "Font.Height = 18", "Font.Color = 1 0.85 0.35 1"}),
         {}});
    out.writeText(
        "Data/interface/game.txt",
        file("In-game display: score plate and label, spell bar, help panel and its six texts,\n"
             "// nine spell buttons, the mana and match-time gauges, the Ready button, a spare bar,\n"
             "// the card of keys (F1), the hint line.",
             blocks));
}

Block text(const std::string& name, int l, int t, int w, int h, const std::string& value, int size, int x,
           int y, const std::string& colour) {
    return {"ILabel",
            name,
            props({rect(l, t, w, h), "Text = " + q(value), "TextPosX = " + std::to_string(x),
                   "TextPosY = " + std::to_string(y), "Font.Name = 'Arial'",
                   "Font.Height = " + std::to_string(size), "Font.Color = " + colour}),
            {}};
}

// The replay viewer over the game scene: who played and the score on top, the
// player's controls and the time bar at the bottom.
void replayScreen(Output& out) {
    Image top(512, 64, kClear);
    fillRoundRect(top, 2, 2, 510, 62, 16, rgb(0.05f, 0.08f, 0.13f, 0.88f));
    strokeRoundRect(top, 2, 2, 510, 62, 16, 2, rgb(0.35f, 0.5f, 0.75f));
    writeWidgetTexture(out, "replay_top.png", top);
    Image bar(1024, 100, kClear);
    fillRoundRect(bar, 2, 2, 1022, 98, 22, rgb(0.05f, 0.08f, 0.13f, 0.88f));
    strokeRoundRect(bar, 2, 2, 1022, 98, 22, 2, rgb(0.35f, 0.5f, 0.75f));
    writeWidgetTexture(out, "replay_bar.png", bar);
    buttonSet(out, "btn_play", 256, 72, "PLAY", "", kAccent);
    buttonSet(out, "btn_pause", 256, 72, "PAUSE", "", rgb(0.18f, 0.4f, 0.8f));
    buttonSet(out, "btn_slower", 256, 72, "SLOWER", "", rgb(0.25f, 0.45f, 0.6f));
    buttonSet(out, "btn_faster", 256, 72, "FASTER", "", rgb(0.25f, 0.45f, 0.6f));
    // PlayBtn and PauseBtn share one rectangle. The time bar reuses the loading bar textures, with
    // the empty bar listed before the full one. BackBtn uses btn_back from loginScreen.
    out.writeText(
        "Data/interface/replay.txt",
        file("Replay viewer: top plate and its title, hint, control bar, play, pause, slower, speed,\n"
             "// faster, time bar (empty, full), time, back.",
             {panel("ReplayTop", 400, 12, 800, 96, "replay_top.png"),
              text("ReplayTitle", 400, 12, 800, 96, "", 34, 40, 36, "1 1 1 1"),
              text("ReplayHint", 60, 990, 1480, 40, "", 20, 0, 20, "0.85 0.9 1 1"),
              panel("ReplayBar", 40, 1040, 1520, 140, "replay_bar.png"),
              button("PlayBtn", 70, 1060, 220, 100, "btn_play", "PlayBtnOnClick"),
              button("PauseBtn", 70, 1060, 220, 100, "btn_pause", "PauseBtnOnClick"),
              button("SlowerBtn", 310, 1060, 200, 100, "btn_slower", "SlowerBtnOnClick"),
              text("SpeedLabel", 520, 1060, 110, 100, "1x", 34, 4, 34, "1 0.8 0.25 1"),
              button("FasterBtn", 640, 1060, 200, 100, "btn_faster", "FasterBtnOnClick"),
              panel("TimeEmpty", 870, 1110, 440, 40, "loading_empty.png"),
              panel("TimeFull", 870, 1110, 440, 40, "loading_full.png"),
              text("TimeLabel", 870, 1056, 440, 50, "", 26, 0, 22, "0.92 0.95 1 1"),
              button("BackBtn", 1330, 1060, 200, 100, "btn_back", "BackBtnOnClick")}));

    // The replay list backdrop repeats the listScreenBackdrop layout with the title REPLAYS.
    Image bg = backdrop(1024, 768, false);
    const float k = 1024.0f / 1600.0f;
    Image card = cardImage(static_cast<int>(1100 * k), static_cast<int>(960 * k), "REPLAYS");
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(250 * k) + x, static_cast<int>(130 * k) + y, card.get(x, y), 1.0f);
    writeWidgetTexture(out, "replays_bg.png", bg);
    out.writeText(
        "Data/interface/replaysmenu.txt",
        file("Replays: backdrop, the records in the player's folder, play, back, a message line.",
             {panel("ReplaysBg", 0, 0, 1600, 1200, "replays_bg.png"), list("ReplayList", 300, 330, 1000, 540),
              button("PlayBtn", 300, 890, 300, 90, "btn_play", "PlayBtnOnClick"),
              button("BackBtn", 1000, 890, 300, 90, "btn_back", "BackBtnOnClick"),
              text("ReplaysMessage", 290, 1000, 1020, 60, "", 18, 0, 24, "1 0.8 0.25 1")}));
}

// The backdrop of a list screen: the card with its title over the blurred stadium.
Image listScreenBackdrop(const std::string& title) {
    Image bg = backdrop(1024, 768, false);
    const float k = 1024.0f / 1600.0f;
    // The 1100×960 card becomes 704×614 px at (160, 83).
    Image card = cardImage(static_cast<int>(1100 * k), static_cast<int>(960 * k), title);
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            bg.blend(static_cast<int>(250 * k) + x, static_cast<int>(130 * k) + y, card.get(x, y), 1.0f);
    return bg;
}

// Ranking (the top, the player's own place, pages up and down) and the
// player's history of network matches.
void ratingScreens(Output& out) {
    writeWidgetTexture(out, "ranking_bg.png", listScreenBackdrop("RANKING"));
    // Five 180-wide buttons, 205 apart from x=300, so the last ends at 1300, the list's right
    // edge.
    buttonSet(out, "btn_top", 180, 80, "TOP", "", rgb(0.45f, 0.35f, 0.7f));
    buttonSet(out, "btn_mine", 180, 80, "MY PLACE", "", rgb(0.45f, 0.35f, 0.7f));
    buttonSet(out, "btn_higher", 180, 80, "HIGHER", "", rgb(0.18f, 0.4f, 0.8f));
    buttonSet(out, "btn_lower", 180, 80, "LOWER", "", rgb(0.18f, 0.4f, 0.8f));
    out.writeText(
        "Data/interface/rankingmenu.txt",
        file("Ranking: backdrop, the page of players, top, own place, higher, lower, back, a message line.",
             {panel("RankingBg", 0, 0, 1600, 1200, "ranking_bg.png"),
              list("RankingList", 300, 330, 1000, 540),
              button("TopBtn", 300, 890, 180, 80, "btn_top", "TopBtnOnClick"),
              button("MineBtn", 505, 890, 180, 80, "btn_mine", "MineBtnOnClick"),
              button("HigherBtn", 710, 890, 180, 80, "btn_higher", "HigherBtnOnClick"),
              button("LowerBtn", 915, 890, 180, 80, "btn_lower", "LowerBtnOnClick"),
              button("BackBtn", 1120, 890, 180, 80, "btn_back", "BackBtnOnClick"),
              text("RankingMessage", 290, 1000, 1020, 60, "", 18, 0, 24, "1 0.8 0.25 1")}));
    // History reuses the ranking screen's list and message placement, with a single back button
    // centred at x=800.
    writeWidgetTexture(out, "history_bg.png", listScreenBackdrop("HISTORY"));
    out.writeText("Data/interface/historymenu.txt",
                  file("History: backdrop, the player's last matches, back, a message line.",
                       {panel("HistoryBg", 0, 0, 1600, 1200, "history_bg.png"),
                        list("HistoryList", 300, 330, 1000, 540),
                        button("BackBtn", 650, 890, 300, 90, "btn_back", "BackBtnOnClick"),
                        text("HistoryMessage", 290, 1000, 1020, 60, "", 18, 0, 24, "1 0.8 0.25 1")}));
}

} // namespace

// Runs every screen in turn. Textures are shared between screens by name: btn_help_back, btn_back,
// btn_apply, help_card, the field, list and scroll faces, and the loading bars. A description file
// written by one screen therefore has all its textures only after all of these calls have run.
void generateInterfaces(Output& out) {
    loadingScreen(out);
    videoScreen(out);
    mainMenu(out);
    loginScreen(out);
    lobbyScreen(out);
    pauseScreen(out);
    helpScreen(out);
    optionsScreen(out);
    trainingScreen(out);
    mapScreen(out);
    gameScreen(out);
    replayScreen(out);
    ratingScreens(out);
}

} // namespace contentgen
