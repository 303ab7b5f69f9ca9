/*
 * Draws the score label as three placed texts from layoutScore, recomputing the layout only when
 * the plate's rectangle, the window width, the score text or the names change. Without a plate or
 * a custom font it draws as a plain label.
 */
#include "game/scorelabel.h"

#include "gui/guidraw.h"
#include "gui/guiservices.h"

namespace {

bool samePlate(const ScorePlate& a, const ScorePlate& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.windowWidth == b.windowWidth;
}

// A dark edge under the text keeps it readable over the stands.
void drawPlaced(const FontProperties& font, const GuiColor& color, const PlacedText& t) {
    if (t.text.empty())
        return;
    CRasterFont* f = guiServices().font(font.name, t.height);
    // The font prints at (x + 2, y + 10) with its baseline there.
    const int x = t.x - 2;
    // The cap height is rounded, then the font's 10-pixel baseline offset is taken off: height 40
    // gives 28.8 + 0.5, so 29, and y = top + 19.
    const int y = t.top + static_cast<int>(scorelayout::capShare * t.height + 0.5) - 10;
    // The shadow is drawn first, one pixel right and down, at 80% of the text's alpha.
    drawText(f, GuiColor{0, 0, 0, 0.8f * color.a}, x + 1, y + 1, t.text);
    drawText(f, color, x, y, t.text);
}

} // namespace

void ScoreLabel::setNames(const std::string& own, const std::string& other) {
    own_ = own;
    other_ = other;
    laidOut_ = false;
}

void ScoreLabel::draw() {
    if (!visible || item.text.empty())
        return;
    if (!plate || !fontProperties.custom()) {
        ILabel::draw();
        return;
    }
    GuiServices& s = guiServices();
    ScorePlate p;
    p.left = plate->rect.left;
    p.top = plate->rect.top;
    p.width = plate->rect.width;
    p.height = plate->rect.height;
    p.windowWidth = s.windowWidth();
    if (!laidOut_ || !samePlate(p, lastPlate_) || item.text != lastText_) {
        const std::string face = fontProperties.name;
        // The measure sums the character widths of the font at each height asked for, so every
        // size tried builds that font.
        layout_ = layoutScore(p, item.text, own_, other_, [&s, &face](int height, const std::string& text) {
            CRasterFont* f = s.font(face, height);
            int w = 0;
            for (unsigned char c : text)
                w += s.charWidth(f, c);
            return w;
        });
        lastPlate_ = p;
        lastText_ = item.text;
        laidOut_ = true;
    }
    drawPlaced(fontProperties, item.color, layout_.score);
    drawPlaced(fontProperties, item.color, layout_.left);
    drawPlaced(fontProperties, item.color, layout_.right);
}
