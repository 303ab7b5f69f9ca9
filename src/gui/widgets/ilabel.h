// A line of text.
#pragma once

#include "gui/fontproperties.h"
#include "gui/interface.h"

class ILabel : public IObject {
public:
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "ILabel"; }

    void setText(const std::string& text) { item.text = text; }
    const std::string& text() const { return item.text; }

    float align = 0; // kept; the drawing does not use it
    TextItem item;
    FontProperties fontProperties;
};
