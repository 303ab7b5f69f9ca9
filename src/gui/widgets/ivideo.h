// A video played into a texture (the intro screen).
#pragma once

#include <memory>

#include "gui/guiservices.h"
#include "gui/interface.h"

class IVideo : public IObject {
public:
    void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                        InterfaceReader& reader) override;
    void draw() override;
    void update(float dt) override;
    const char* className() const override { return "IVideo"; }
    // Frames the video on after the update of the base (the widget's own slot).
    virtual void advance(unsigned milliseconds);

    bool hasVideo() const { return static_cast<bool>(video); }
    // Times the video wrapped to its first frame; 0 without a video.
    int loopCount() const { return video ? video->loopCount() : 0; }
    void setLoopCount(int count);
    void deleteVideo() { video.reset(); }

    std::string path;
    std::unique_ptr<GuiVideo> video;

    static constexpr int shaderType = 10; // video shader
    // The longest step one update moves the video on.
    static constexpr float maxStepSeconds = 0.25f;
};
