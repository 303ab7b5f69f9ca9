/*
 * Loads an ad's image list and click callback from its property block, then shows one image
 * stretched over the inset rectangle and switches to a random one whenever the shared countdown
 * runs out. The countdown and the ad counter are static, so every ad's update subtracts its frame
 * time from the same clock. With three ads updating each frame, the period passes about three
 * times faster, and all ads pick a new image on the same tick.
 */
#include "gui/widgets/iad.h"

#include <cstdlib>

#include "base/log.h"
#include "gui/guidraw.h"
#include "gui/guiservices.h"

float IAd::countdown = IAd::changePeriod;
int IAd::adCount = 0;

void IAd::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                         InterfaceReader& reader) {
    std::vector<std::string> texNames;
    std::string onClickName;
    bool onClickGiven = false;
    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block))
            continue;
        if (p == "Tex") {
            std::string texName;
            if (!block.readText(texName))
                continue;
            // Images past the eleventh are logged and dropped, and they are never loaded.
            if (texNames.size() < maxImages)
                texNames.push_back(texName);
            else
                mainLog.writeWarning("%s, line %i\n%s %s: more than %u images, '%s' ignored (%s)", __FILE__,
                                     __LINE__, type.c_str(), name.c_str(), static_cast<unsigned>(maxImages),
                                     texName.c_str(), reader.path.c_str());
        } else if (p == "OnClick") {
            // Or-ing with the old flag keeps an earlier successful OnClick when a later one fails
            // to read.
            onClickGiven = block.readText(onClickName) || onClickGiven;
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);
    // Serials number ads in load order, starting at 0.
    serial = adCount++;
    images.clear();
    for (const std::string& n : texNames)
        images.push_back(guiServices().loadImage(n));
    current = 0;
    // Without an OnClick property, the callback is looked up as the ad's name followed by OnClick.
    clickCallback = screen.findCallback(onClickGiven ? onClickName : name + "OnClick");
}

void IAd::update(float dt) {
    countdown -= dt;
    if (countdown <= 0) {
        countdown = changePeriod;
        // An empty image list keeps current at 0 and skips the modulo, which would otherwise
        // divide by zero.
        if (!images.empty())
            current = static_cast<size_t>(std::rand()) % images.size();
    }
}

void IAd::draw() {
    // An ad without images has nothing to show.
    if (!visible || images.empty())
        return;
    const QuadUV uv{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    drawTintedQuad(shaderType, images[current], GuiColor{}, rect.left + insets.left, rect.top + insets.top,
                   rect.right - insets.right, rect.bottom - insets.bottom, uv);
}
