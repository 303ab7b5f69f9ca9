// The font properties of the widgets that show text: Font.Name, Font.Height and
// Font.Color.
#pragma once

#include <string>

#include "gui/textitem.h"

class PropertyBlock;

struct FontProperties {
    std::string name;
    int height = -1;

    // Reads the block's current property when it is a font property (the colour
    // goes into `color`); false when it is not one.
    bool load(PropertyBlock& block, GuiColor& color);
    // A face and a usable height were given.
    bool custom() const { return !name.empty() && height > 0; }
    // The font to use: the one named, else the default font.
    CRasterFont* resolve() const;
};
