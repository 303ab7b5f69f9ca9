// A fill bar (mana, force): an empty image with the filled image over the part
// that the value, in percent, covers.
#pragma once

#include "gui/interface.h"

class ILine : public IObject {
public:
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    const char* className() const override { return "ILine"; }

    // The value to show this frame: it rises at once and falls by at most one
    // percent per frame unless smoothing is off. Remembered for the next frame.
    float advanceDisplayed();

    unsigned textureEnable = 0;  // filled
    unsigned textureDisable = 0; // empty
    unsigned mask = 0;

    // Set by code.
    const float* value = nullptr; // percent, 0..100
    bool shrinkBottom = false;
    bool shrinkTop = true;
    bool noSmoothing = false;

    float displayed = 0; // last value shown
};
