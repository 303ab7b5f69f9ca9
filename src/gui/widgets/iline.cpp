/*
 * Loads a fill bar's filled and empty textures and draws the bar from a value pointer that code
 * sets. Each draw calls advanceDisplayed, which eases falls in the value, then divides by 100 and
 * hands the fraction to drawFillBar.
 */
#include "gui/widgets/iline.h"

#include "gui/guidraw.h"
#include "gui/guiservices.h"

void ILine::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                           InterfaceReader& reader) {
    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block))
            continue;
        std::string texName;
        if (p == "TextureEnable") {
            if (block.readText(texName)) {
                textureEnable = guiServices().loadImage(texName);
                // Both texture properties load the mask from their own image, so whichever comes
                // last in the file supplies it.
                mask = guiServices().loadMask(texName);
            }
        } else if (p == "TextureDisable") {
            if (block.readText(texName)) {
                textureDisable = guiServices().loadImage(texName);
                mask = guiServices().loadMask(texName);
            }
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);
}

float ILine::advanceDisplayed() {
    float shown = *value;
    // Drops larger than one percent are eased. For example, showing 80 last frame with a value of
    // 50 gives 79, then 78, and so on, while rises and small drops show the value at once.
    if (!noSmoothing && displayed - *value > 1)
        shown = displayed - 1;
    displayed = shown;
    return shown;
}

void ILine::draw() {
    // Hidden means nothing drawn: the mask alone would leave a dark bar behind.
    if (!visible)
        return;
    const bool show = value != nullptr;
    float filled = 0;
    if (show)
        filled = advanceDisplayed() / 100;
    // The images are drawn only for a fraction within 0..1 with both textures set. Otherwise
    // drawFillBar gets bars as false, just as it does when there is no value pointer.
    const bool bars = show && textureEnable && textureDisable && filled >= 0 && filled <= 1;
    drawFillBar(mask, textureEnable, textureDisable, rect.left, rect.top, rect.right, rect.bottom, bars,
                filled, shrinkBottom, shrinkTop);
}
