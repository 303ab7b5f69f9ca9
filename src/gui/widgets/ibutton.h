// A push button with five looks, a caption and a click callback.
#pragma once

#include "gui/fontproperties.h"
#include "gui/interface.h"

class IButton : public IObject {
public:
    enum class Look { Common, Pointed, Pressed, Disabled, Tagclick };

    void onClick() override;
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "IButton"; }

    Look look() const;
    unsigned texture(Look look) const;
    const GuiColor& color(Look look) const;

    unsigned texCommon = 0, texPointed = 0, texPressed = 0, texDisabled = 0, texTagclick = 0;
    GuiColor colorCommon, colorPointed, colorPressed, colorTagclick, colorFocused;
    GuiColor colorDisabled{0, 0, 0, 1};
    TextItem caption;
    FontProperties fontProperties;
    Interface::Callback clickCallback; // resolved from OnClick
    // Parts of the texture cut away, set by code (progress bars, carousel).
    float cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    // Cool-down sector in degrees, handed to the button's shader.
    float angle = 0;

    static constexpr const char* clickSound = "Data/Sound/click.wav";
    static constexpr int shaderType = 11; // cool-down shader
};
