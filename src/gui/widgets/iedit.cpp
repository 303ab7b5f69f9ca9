/*
 * Implements a one-line text box that loads its look and length limit, keeps a caret index with
 * its pixel x, and scrolls the text sideways so the caret stays inside the box. advance and back
 * move the caret by one character and shift textX when caretX would cross a margin. home resets to
 * the start, and toEnd replays advance up to the end, so loading, setText and resize all call home
 * and then toEnd. Key and character input edit the text through these moves. Password boxes
 * measure and draw every character as a star.
 */
#include "gui/widgets/iedit.h"

#include "base/log.h"
#include "gui/guidraw.h"
#include "gui/guiservices.h"

namespace {
// Virtual-key codes the box answers.
constexpr int keyEnd = 35, keyHome = 36, keyLeft = 37, keyRight = 39, keyDelete = 46;
// Caret gap from the text and from the box edges, in pixels.
constexpr int caretGap = 3;
} // namespace

void IEdit::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                           InterfaceReader& reader) {
    std::string texNames[4];
    bool texGiven[4] = {};
    static const char* const texProperties[4] = {"Tex_common", "Tex_pointed", "Tex_focus", "Tex_disabled"};

    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block) || fontProperties.load(block, item.color))
            continue;
        bool done = false;
        for (int i = 0; i < 4 && !done; ++i) {
            if (p == texProperties[i]) {
                texGiven[i] = block.readText(texNames[i]) || texGiven[i];
                done = true;
            }
        }
        if (done)
            continue;
        if (p == "Clear_caret") {
            block.readInt(clearCaret);
        } else if (p == "type") {
            std::string word;
            if (block.readWord(word))
                password = word == "'password'";
        } else if (p == "Color_common") {
            block.readColor(colorCommon);
        } else if (p == "Color_pointed") {
            block.readColor(colorPointed);
        } else if (p == "Color_focused") {
            block.readColor(colorFocused);
        } else if (p == "Color_disabled") {
            block.readColor(colorDisabled);
        } else if (p == "Text") {
            block.readText(item.text);
        } else if (p == "MaxTextLen") {
            block.readUnsigned(maxTextLen);
        } else if (p == "TextOffsetX") {
            block.readInt(textOffsetX);
        } else if (p == "TextOffsetY") {
            block.readInt(textOffsetY);
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    textX = rect.left + textOffsetX;
    textY = rect.top + textOffsetY;

    GuiServices& s = guiServices();
    unsigned* textures[4] = {&texCommon, &texPointed, &texFocus, &texDisabled};
    for (int i = 0; i < 4; ++i) {
        if (texGiven[i])
            *textures[i] = s.loadImage(texNames[i]);
    }
    // Only the common texture gets a mask.
    if (texGiven[0])
        maskCommon = s.loadMask(texNames[0]);
    if (!texPointed)
        texPointed = texCommon;
    if (!texDisabled)
        texDisabled = texCommon;
    item.font = fontProperties.resolve();

    // An initial Text longer than MaxTextLen is dropped whole, not cut. With MaxTextLen left at 0,
    // any non-empty Text is dropped.
    if (item.text.size() > maxTextLen) {
        item.text.clear();
        mainLog.writeWarning("%s, line %i\n%s %s: Text length is more then MaxTextLength (%s)", __FILE__,
                             __LINE__, type.c_str(), name.c_str(), reader.path.c_str());
    }
    home();
    toEnd();
}

int IEdit::widthAt(size_t index) const {
    // In a password box the star's width is used, so the caret matches what draw shows.
    const unsigned char c = password ? '*' : static_cast<unsigned char>(item.text[index]);
    return guiServices().charWidth(item.font, c);
}

void IEdit::advance() {
    if (caret >= item.text.size())
        return;
    caretX += widthAt(caret);
    ++caret;
    // When the caret reaches the right margin, the text shifts left by the overshoot and the caret
    // is pinned there. For example, with a limit of 200 and caretX reaching 206, textX moves left
    // by 6 and caretX becomes 200.
    const int limit = rect.right - textOffsetX - caretGap;
    if (caretX >= limit) {
        textX -= caretX - limit;
        caretX = limit;
    }
}

void IEdit::back() {
    if (caret == 0)
        return;
    --caret;
    caretX -= widthAt(caret);
    // This mirrors advance at the left margin, shifting the text right instead.
    const int limit = rect.left + textOffsetX + caretGap;
    if (caretX <= limit) {
        textX += limit - caretX;
        caretX = limit;
    }
}

void IEdit::home() {
    caret = 0;
    textX = rect.left + textOffsetX;
    // The caret sits caretGap pixels to the right of where the text starts.
    caretX = textX + caretGap;
}

void IEdit::toEnd() {
    while (caret < item.text.size())
        advance();
}

void IEdit::setText(const std::string& text) {
    item.text = text.substr(0, maxTextLen);
    home();
    toEnd();
}

void IEdit::keyDown(int key) {
    if (!enabled)
        return;
    switch (key) {
    case keyEnd:
        toEnd();
        break;
    case keyHome:
        home();
        break;
    case keyLeft:
        back();
        break;
    case keyRight:
        advance();
        break;
    case keyDelete:
        // Delete removes the character after the caret without moving it, so caretX and textX stay
        // unchanged.
        if (caret < item.text.size())
            item.text.erase(caret, 1);
        break;
    default:
        break;
    }
}

void IEdit::charInput(unsigned char c) {
    if (!enabled)
        return;
    switch (c) {
    case 8: // backspace
        if (caret > 0) {
            // back runs first, so caret then indexes the character just before the old caret,
            // which is the one erased.
            back();
            item.text.erase(caret, 1);
        }
        return;
    case 9:  // tab
    case 13: // return
    case 27: // escape
    // Tab, return, escape and '%' are never inserted.
    case '%':
        return;
    default:
        // The character is inserted at the caret, then advance steps over it, so the caret ends up
        // after the new character.
        if (item.text.size() < maxTextLen) {
            item.text.insert(caret, 1, static_cast<char>(c));
            advance();
        }
    }
}

void IEdit::resize(int screenWidth, int screenHeight) {
    IObject::resize(screenWidth, screenHeight);
    textX = rect.left + textOffsetX;
    textY = rect.top + textOffsetY;
    // Going through setText recomputes caretX from the new rect and puts the caret at the end.
    setText(item.text);
}

void IEdit::draw() {
    if (!visible)
        return;
    unsigned texture = texCommon;
    GuiColor look = colorCommon;
    if (!enabled) {
        texture = texDisabled;
        look = colorDisabled;
    } else if (focused) {
        texture = texFocus;
        look = colorFocused;
    } else if (pointed) {
        texture = texPointed;
        look = colorPointed;
    }
    const QuadUV uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    drawTintedQuad(shaderType, texture, look, rect.left + insets.left, rect.top + insets.top,
                   rect.right - insets.right, rect.bottom - insets.bottom, uv);

    // At most 1023 characters are drawn, and longer texts are cut for display only.
    std::string shown = item.text.substr(0, maxDrawn);
    if (password)
        shown.assign(shown.size(), '*');
    // The scissor y is counted from the window bottom, and x starts at the text offset, so text
    // scrolled left of that point is clipped.
    beginScissor(rect.left + textOffsetX, guiServices().windowHeight() - rect.top - rect.height, rect.width,
                 rect.height);
    drawText(item.font, item.color * look, textX, textY, shown);
    endScissor();
    if (focused)
        drawLine(caretX, rect.top + clearCaret, caretX, rect.bottom - clearCaret);
}
