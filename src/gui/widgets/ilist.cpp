/*
 * Implements a scrolling list that loads its look, line height and callbacks, stores lines as
 * TextItem copies with a data pointer, and draws the window of lines starting at first. first and
 * visibleCount decide which lines show, and changes to them or to the line count update the
 * enabled state of the up and down companion buttons. Lines scroll through those buttons, by
 * dragging with the left button held, or by one line per new line when followNewLines is set.
 * Clicks turn the mouse row into a line index for selection before the callbacks run.
 */
#include "gui/widgets/ilist.h"

#include <algorithm>

#include "gui/guidraw.h"
#include "gui/guiservices.h"

void IList::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                           InterfaceReader& reader) {
    std::string texName, texLinesName, onClickName, onDoubleClickName;
    bool texGiven = false, texLinesGiven = false, onClickGiven = false, onDoubleClickGiven = false;
    PropertyBlock block(screen, *this, type, name, reader, true);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block) || fontProperties.load(block, textColor))
            continue;
        if (p == "Click_Visible") {
            block.readBool(clickSelects);
        } else if (p == "Tex") {
            texGiven = block.readText(texName) || texGiven;
        } else if (p == "TexLines") {
            texLinesGiven = block.readText(texLinesName) || texLinesGiven;
        } else if (p == "Color_common") {
            block.readColor(colorCommon);
        } else if (p == "Color_pointed") {
            block.readColor(colorPointed);
        } else if (p == "Color_pressed") {
            block.readColor(colorPressed);
        } else if (p == "Color_disabled") {
            block.readColor(colorDisabled);
        } else if (p == "Color_focused") {
            block.readColor(colorFocused);
        } else if (p == "LineSize") {
            int size = lineSize;
            if (block.readInt(size)) {
                // A zero or negative height is reported and the previous lineSize kept, since
                // lineSize divides row positions and the rect height.
                if (size > 0)
                    lineSize = size;
                else
                    block.wrongValue(); // lines must have a height
            }
        } else if (p == "TextOffsetX") {
            block.readInt(textOffsetX);
        } else if (p == "TextOffsetY") {
            block.readInt(textOffsetY);
        } else if (p == "OnClick") {
            onClickGiven = block.readText(onClickName) || onClickGiven;
        } else if (p == "OnDoubleClick") {
            onDoubleClickGiven = block.readText(onDoubleClickName) || onDoubleClickGiven;
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    GuiServices& s = guiServices();
    if (texGiven)
        tex = s.loadImage(texName);
    if (texLinesGiven)
        texLines = s.loadImage(texLinesName);
    font = fontProperties.resolve();
    // A custom font's height overrides LineSize, whatever order the properties came in.
    if (fontProperties.custom())
        lineSize = fontProperties.height;
    // For example, a rect 100 high with lineSize 20 shows 5 lines, and any leftover pixels are
    // dropped.
    visibleCount = rect.height > 0 ? rect.height / lineSize : 0;
    clickCallback = screen.findCallback(onClickGiven ? onClickName : name + "OnClick");
    doubleClickCallback =
        screen.findCallback(onDoubleClickGiven ? onDoubleClickName : name + "OnDoubleClick");
}

void IList::updateButtons() {
    upButton.enabled = first > 0;
    downButton.enabled = first + visibleCount < count();
}

void IList::addItem(const TextItem& item, void* data) {
    Item line;
    // This copies the text, offsets and other TextItem fields, then overwrites colour and font, so
    // the caller's colour and font are not used.
    static_cast<TextItem&>(line) = item;
    line.color = textColor;
    line.font = font;
    line.data = data;
    items.lines.push_back(line);
    // Once lines overflow the window, each new line scrolls the window down by one, so a list kept
    // at its bottom keeps showing the newest line.
    if (followNewLines && count() > visibleCount) {
        ++first;
        upButton.enabled = true;
    } else {
        downButton.enabled = first + visibleCount < count();
    }
}

void IList::addItem(const std::string& text, void* data) {
    TextItem item;
    item.text = text;
    item.x = textOffsetX;
    item.y = textOffsetY;
    addItem(item, data);
}

void IList::removeItems(void* data) {
    auto& lines = items.lines;
    auto it = std::find_if(lines.begin(), lines.end(), [data](const Item& i) { return i.data == data; });
    if (it == lines.end())
        return;
    const int removed = static_cast<int>(it - lines.begin());
    lines.erase(it);
    // Keep the selection on the same line, or drop it with its line.
    if (items.selected == removed)
        items.selected = -1;
    else if (items.selected > removed)
        --items.selected;
    // When removal leaves a gap at the bottom of the window, the window is pulled up by one line.
    if (first > 0 && first + visibleCount > count())
        --first;
    updateButtons();
}

void IList::scrollUp() {
    if (first <= 0)
        return;
    if (first == 1)
        upButton.enabled = false;
    --first;
    downButton.enabled = true;
}

void IList::scrollDown() {
    if (first + visibleCount + 1 >= count())
        downButton.enabled = false;
    ++first;
    upButton.enabled = true;
}

void IList::resize(int screenWidth, int screenHeight) {
    IObject::resize(screenWidth, screenHeight);
    visibleCount = 0;
    // This counts the rows whose full height fits between the text top and the rect bottom. With
    // top 0, offset 4, bottom 100 and lineSize 20, rows start at 4, 24, 44 and 64, giving 4 lines.
    for (int y = rect.top + textOffsetY; y <= rect.bottom - lineSize; y += lineSize)
        ++visibleCount;
    updateButtons();
}

void IList::onPointed() {
    GuiServices& s = guiServices();
    const int mx = s.mouseX();
    const int my = s.mouseY();
    // While the left button is held, each lineSize of drag moves the window one line, and dragging
    // down reveals earlier lines. The anchor resets after each step, so the next step needs
    // another full line. With the button up, the anchors just follow the mouse.
    if (s.leftButton()) {
        if (my - anchorY >= lineSize && first > 0) {
            anchorY = my;
            --first;
        } else if (anchorY - my >= lineSize && first + visibleCount < count()) {
            ++first;
            anchorY = my;
        }
        updateButtons();
    } else {
        anchorX = mx;
        anchorY = my;
    }
}

void IList::onClick() {
    if (clickSelects) {
        // The row comes from the mouse y. With top 100, lineSize 20 and first 3, y 145 gives 45 /
        // 20 + 3 = 5. Selection happens even on a disabled list, and only the callback checks
        // enabled.
        const int line = (guiServices().mouseY() - rect.top) / lineSize + first;
        if (line >= 0 && line < count())
            items.selected = line;
    }
    if (enabled && clickCallback && owner) {
        // The callback is copied before the call, so it can reassign clickCallback while running.
        Interface::Callback callback = clickCallback;
        callback(*owner);
    }
}

void IList::onDoubleClick() {
    if (clickSelects) {
        // This uses the same row mapping as onClick.
        const int line = (guiServices().mouseY() - rect.top) / lineSize + first;
        if (line >= 0 && line < count())
            items.selected = line;
    }
    if (enabled && doubleClickCallback && owner) {
        Interface::Callback callback = doubleClickCallback;
        callback(*owner);
    }
}

void IList::draw() {
    if (!visible)
        return;
    const GuiColor& c = enabled ? colorCommon : colorDisabled;
    const QuadUV full{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    if (tex)
        drawTexturedQuad(tex, c, rect.left, rect.top, rect.right, rect.bottom, full);
    // The loop is clamped to existing lines and never starts below index 0.
    const int last = std::min(first + visibleCount, count());
    for (int i = std::max(first, 0); i < last; ++i) {
        const int s = (i - first) * lineSize;
        // The selection band is drawn only if TexLines was given and the selected line is in view.
        if (i == items.selected && texLines)
            drawTexturedQuad(texLines, c, rect.left, rect.top + s, rect.right, rect.top + s + lineSize, full);
        // TextItem::draw adds each line's own x and y offsets to this position.
        items.lines[i].draw(rect.left + textOffsetX, rect.top + textOffsetY + s);
    }
}
