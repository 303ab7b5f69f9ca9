// An advertisement: a rectangle that shows one of its images, changing every few
// seconds.
#pragma once

#include <vector>

#include "gui/interface.h"

class IAd : public IObject {
public:
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    void update(float dt) override;
    const char* className() const override { return "IAd"; }

    std::vector<unsigned> images;
    size_t current = 0;
    int serial = -1;
    Interface::Callback clickCallback; // resolved and kept; the ad does nothing on a click

    static constexpr size_t maxImages = 11;
    static constexpr float changePeriod = 5; // seconds
    static constexpr int shaderType = 9;
    // Shared by all ads: every ad's update counts it down.
    static float countdown;
    static int adCount;
};
