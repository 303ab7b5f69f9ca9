/*
 * Loads a label's text, offsets, alignment and font from its property block, and draws the text at
 * its offset from the rect corner when visible and non-empty. Labels are taken out of the tab
 * order after loading.
 */
#include "gui/widgets/ilabel.h"

void ILabel::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                            InterfaceReader& reader) {
    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block, "Visible") || fontProperties.load(block, item.color))
            continue;
        if (p == "Align")
            block.readFloat(align);
        else if (p == "Text")
            block.readText(item.text);
        else if (p == "TextPosX")
            block.readInt(item.x);
        else if (p == "TextPosY")
            block.readInt(item.y);
        else
            block.unknown();
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    tabStop = false;
    item.font = fontProperties.resolve();
}

void ILabel::draw() {
    if (visible && !item.text.empty())
        item.draw(rect.left, rect.top);
}
