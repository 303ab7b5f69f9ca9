// Interface description files: a screen gets one widget of the named class for
// every "object Type" in the input (so that real screen files load), then the
// loaded screen is laid out at a few window sizes and pointed at.
#include "fuzzinput.h"

#include "gui/guiservices.h"
#include "gui/interface.h"
#include "gui/widgets/iad.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"
#include "gui/widgets/ivideo.h"

#include <memory>
#include <sstream>

namespace {

// Stands in for the window, mouse, images and fonts, so widgets lay out and react without a window
// or OpenGL; the test moves the fields below between calls.
class Services : public GuiServices {
public:
    int windowWidth() override { return width; }
    int windowHeight() override { return height; }
    int mouseX() override { return mx; }
    int mouseY() override { return my; }
    bool leftButton() override { return left; }
    void toggleSystemCursor() override {}
    // An empty name yields 0 and any other name a fixed nonzero handle (1 for images, 2 for
    // masks), so widgets take every named picture as loaded.
    unsigned loadImage(const std::string& name) override { return name.empty() ? 0 : 1; }
    unsigned loadMask(const std::string& name) override { return name.empty() ? 0 : 2; }
    // Widgets only pass fonts back to charWidth; any distinct address will do.
    CRasterFont* defaultFont() override { return reinterpret_cast<CRasterFont*>(&fontSlot); }
    CRasterFont* font(const std::string&, int) override { return reinterpret_cast<CRasterFont*>(&fontSlot); }
    // Widths run from 4 to 16 with the character code, so the measured length of a text depends on
    // what it holds.
    int charWidth(CRasterFont*, unsigned char c) override { return 4 + c % 13; }
    void playSound(const char*) override {}
    std::unique_ptr<GuiVideo> openVideo(const std::string&) override { return nullptr; }

    int width = 1600, height = 1200, mx = 0, my = 0;
    bool left = false;
    char fontSlot = 0;
};

// Unknown names give nullptr, which the caller skips; only these eight classes can be created.
std::unique_ptr<IObject> makeWidget(const std::string& type) {
    if (type == "IAd")
        return std::make_unique<IAd>();
    if (type == "IButton")
        return std::make_unique<IButton>();
    if (type == "IEdit")
        return std::make_unique<IEdit>();
    if (type == "ILabel")
        return std::make_unique<ILabel>();
    if (type == "ILine")
        return std::make_unique<ILine>();
    if (type == "IList")
        return std::make_unique<IList>();
    if (type == "IPanel")
        return std::make_unique<IPanel>();
    if (type == "IVideo")
        return std::make_unique<IVideo>();
    return nullptr;
}

// Caps the widget count so that an input repeating "object IButton" thousands of times stays
// quick.
constexpr size_t maxWidgets = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Created and registered once per process; the GUI keeps its address, so it must outlive every
    // run.
    static Services services;
    static const bool ready = (fuzz::quiet(), setGuiServices(&services), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::unique_ptr<IObject>> widgets;
    std::istringstream words(text);
    std::string word, previous;
    // A widget is made for the word after each "object": in "object object IButton" the second
    // "object" names no class and is skipped, then IButton is made.
    while (widgets.size() < maxWidgets && words >> word) {
        if (previous == "object") {
            if (auto w = makeWidget(word))
                widgets.push_back(std::move(w));
        }
        previous = word;
    }
    // The screen is declared after the widgets, so it is destroyed first and never holds a pointer
    // to a widget already freed.
    Interface screen;
    for (auto& w : widgets)
        screen.addObject(w.get());
    const std::string path = fuzz::writeFile("screen.txt", data, size);
    // A file the loader refuses ends the run before any layout.
    if (!screen.loadInterface(path))
        return 0;

    const int sizes[][2] = {{800, 600}, {1600, 1200}, {3840, 2160}};
    for (const auto& s : sizes) {
        services.width = s[0];
        services.height = s[1];
        screen.resizeToScreen();
        // With a step of a quarter of the side the edges are included: at 800x600, x takes 0, 200,
        // 400, 600, 800 and y takes 0, 150, 300, 450, 600, which gives 25 hover points for each
        // size.
        for (int y = 0; y <= s[1]; y += s[1] / 4) {
            for (int x = 0; x <= s[0]; x += s[0] / 4) {
                services.mx = x;
                services.my = y;
                screen.updateHover();
            }
        }
        // One update of 50 ms after the hover passes, at each window size.
        screen.update(0.05f);
    }
    return 0;
}
