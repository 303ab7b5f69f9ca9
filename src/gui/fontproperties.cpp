/*
 * Reads the three font properties from a property block and picks the font to draw with.
 */
#include "gui/fontproperties.h"

#include "gui/guiservices.h"
#include "gui/interface.h"

bool FontProperties::load(PropertyBlock& block, GuiColor& color) {
    const std::string& p = block.property();
    if (p == "Font.Name")
        block.readText(name);
    else if (p == "Font.Height")
        block.readInt(height);
    else if (p == "Font.Color")
        block.readColor(color);
    else
        return false;
    return true;
}

CRasterFont* FontProperties::resolve() const {
    GuiServices& s = guiServices();
    // With the default height of -1, or with an empty name, the default font is used.
    return custom() ? s.font(name, height) : s.defaultFont();
}
