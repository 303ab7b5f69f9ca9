#include "gui/widgets/ivideo.h"

#include "gui/guidraw.h"

#include <algorithm>

void IVideo::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                            InterfaceReader& reader) {
    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        // Other property names are not reported.
        if (!loadCommonProperty(block) && block.property() == "Path")
            block.readText(path);
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    video.reset();
    video = guiServices().openVideo(path);
}

void IVideo::setLoopCount(int count) {
    if (video)
        video->loopCount() = count;
}

void IVideo::advance(unsigned milliseconds) {
    if (video)
        video->advance(milliseconds);
}

void IVideo::update(float dt) {
    // A stall (opening the video itself, a busy machine) holds the picture
    // rather than jumping the clock past the end of a short video.
    const float step = std::min(dt, maxStepSeconds);
    if (step > 0)
        advance(static_cast<unsigned>(step * 1000));
}

void IVideo::draw() {
    if (!visible || !video)
        return;
    drawVideoQuad(video->uploadCurrentFrame(), rect.left, rect.top, rect.right, rect.bottom);
}
