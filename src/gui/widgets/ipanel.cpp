/*
 * Reads a panel's properties (outline points, a texture name, colours, border width), sets its
 * rect and loads the texture and its mask. draw then shows the panel as one tinted, cropped,
 * textured quad inside the rect minus its insets, so loadProperties must run first.
 */
#include "gui/widgets/ipanel.h"

#include "gui/guidraw.h"
#include "gui/guiservices.h"

void IPanel::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                            InterfaceReader& reader) {
    std::string texName;
    bool texGiven = false;
    PropertyBlock block(screen, *this, type, name, reader, true);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block, "Enable TabStop"))
            continue;
        if (p == "V") {
            IPoint point;
            if (block.readPoint(point))
                outline.push_back(point);
        } else if (p == "Tex") {
            // The read comes before the || so every Tex property is read; once any read has
            // succeeded the flag stays set.
            texGiven = block.readText(texName) || texGiven;
        } else if (p == "Color") {
            block.readColor(color);
        } else if (p == "BorderColor") {
            block.readColor(borderColor);
        } else if (p == "BorderWidth") {
            block.readFloat(borderWidth);
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    // Set after the loop, so the panel never takes tab stops, whatever the properties held.
    tabStop = false;
    // Without a Tex property, tex and mask keep their earlier values (0 for a new panel).
    if (texGiven) {
        tex = guiServices().loadImage(texName);
        mask = guiServices().loadMask(texName);
    }
}

void IPanel::draw() {
    if (!visible)
        return;
    // v runs from 1 at the bottom edge to 0 at the top; with no crop the four corners get (0,1),
    // (1,1), (1,0), (0,0).
    const QuadUV uv{{cropLeft, 1 - cropBottom},
                    {1 - cropRight, 1 - cropBottom},
                    {1 - cropRight, cropTop},
                    {cropLeft, cropTop}};
    // All four channels, alpha included, are scaled: transparency 0.25 turns (1, 1, 1, 1) into
    // (0.75, 0.75, 0.75, 0.75).
    const float keep = 1 - transparency;
    const GuiColor tint{color.r * keep, color.g * keep, color.b * keep, color.a * keep};
    drawTintedQuad(shaderType, tex, tint, rect.left + insets.left, rect.top + insets.top,
                   rect.right - insets.right, rect.bottom - insets.bottom, uv);
}
