/*
 * Draws the text at the item's own offset from the given origin.
 */
#include "gui/textitem.h"

#include "gui/guidraw.h"

void TextItem::draw(int px, int py) const {
    drawText(font, color, px + x, py + y, text);
}
