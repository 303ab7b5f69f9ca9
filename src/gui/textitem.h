// A line of text as the widgets show it: captions, labels, edit texts, list lines.
#pragma once

#include <string>

class CRasterFont;

struct GuiColor {
    float r = 1, g = 1, b = 1, a = 1;
};

inline bool operator==(const GuiColor& x, const GuiColor& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

inline GuiColor operator*(const GuiColor& x, const GuiColor& y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}

class TextItem {
public:
    std::string text;
    int x = 0; // offsets added to the position the item is drawn at
    int y = 0;
    GuiColor color;
    CRasterFont* font = nullptr; // set to the default font by the widget

    // Prints the text literally (never as a format) at (px + x, py + y).
    void draw(int px, int py) const;
};
