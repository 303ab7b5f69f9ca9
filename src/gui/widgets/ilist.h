// A vertical list of text lines with a selection, scrolled by two companion
// buttons or by dragging.
#pragma once

#include <vector>

#include "gui/fontproperties.h"
#include "gui/widgets/ibutton.h"

class IList : public IObject {
public:
    struct Item : TextItem {
        void* data = nullptr; // the screen's own
    };
    struct Items {
        std::vector<Item> lines;
        int selected = -1; // -1: none
    };

    void onPointed() override;
    void onClick() override;
    void onDoubleClick() override;
    void resize(int screenWidth, int screenHeight) override;
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "IList"; }

    // Appends a copy in the list's text colour and font.
    void addItem(const TextItem& item, void* data = nullptr);
    void addItem(const std::string& text, void* data);
    // Removes the first line whose data is `data`.
    void removeItems(void* data);
    void scrollUp();
    void scrollDown();
    int count() const { return static_cast<int>(items.lines.size()); }

    unsigned tex = 0;      // background
    unsigned texLines = 0; // behind the selected line
    GuiColor colorCommon, colorPointed, colorPressed, colorFocused;
    GuiColor colorDisabled{0.3f, 0.3f, 0.3f, 1};
    GuiColor textColor;
    FontProperties fontProperties;
    CRasterFont* font = nullptr;
    bool clickSelects = true;
    bool followNewLines = false;
    int textOffsetX = 0, textOffsetY = 0;
    int lineSize = 20;
    int anchorX = 0, anchorY = 0;
    int first = 0;
    int visibleCount = 0;
    Interface::Callback clickCallback, doubleClickCallback;
    IButton upButton, downButton;
    Items items;

private:
    void updateButtons();
};
