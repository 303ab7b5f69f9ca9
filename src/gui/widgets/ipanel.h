// A textured, tinted rectangle that may hold child widgets.
#pragma once

#include "gui/interface.h"

class IPanel : public IObject {
public:
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "IPanel"; }

    unsigned tex = 0;
    unsigned mask = 0;
    GuiColor color;
    GuiColor borderColor;  // kept; not drawn
    float borderWidth = 1; // kept; not drawn
    float cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    // Set by code (the spells' help panel fades in): 0 opaque, 1 invisible.
    float transparency = 0;

    static constexpr int shaderType = 9; // transparency shader
};
