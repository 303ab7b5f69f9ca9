// A one-line text box with a caret; optionally a password box that shows stars.
#pragma once

#include "gui/fontproperties.h"
#include "gui/interface.h"

class IEdit : public IObject {
public:
    void charInput(unsigned char character) override;
    void keyDown(int key) override;
    void resize(int screenWidth, int screenHeight) override;
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "IEdit"; }

    // Sets the text (cut to the box's maximum) with the caret at its end.
    void setText(const std::string& text);
    const std::string& text() const { return item.text; }

    int clearCaret = 0;
    bool password = false;
    unsigned texCommon = 0, texPointed = 0, texFocus = 0, texDisabled = 0;
    unsigned maskCommon = 0;
    GuiColor colorCommon, colorPointed, colorFocused;
    GuiColor colorDisabled{0, 0, 0, 1};
    unsigned maxTextLen = 0;
    int textOffsetX = 0, textOffsetY = 0;
    TextItem item;
    FontProperties fontProperties;

    // Where the text starts (it scrolls left as the caret passes the right edge).
    int textX = 0, textY = 0;
    size_t caret = 0; // index of the character after the caret
    int caretX = 0;

    static constexpr int shaderType = 9; // transparency shader
    static constexpr size_t maxDrawn = 1023;

private:
    int widthAt(size_t index) const;
    void advance();
    void back();
    void home();
    void toEnd();
};
