// What the widgets need from the rest of the program: window size, mouse state,
// the system cursor, cached textures and fonts, sound and video. Widgets reach
// these only through this interface so that their logic runs without a window.
#pragma once

#include <memory>
#include <string>

class CRasterFont;

// A playing video as the IVideo widget sees it.
class GuiVideo {
public:
    virtual ~GuiVideo() = default;
    virtual void advance(unsigned milliseconds) = 0;
    // Copies the current frame into the texture and returns the texture name.
    virtual unsigned uploadCurrentFrame() = 0;
    virtual int& loopCount() = 0;
};

class GuiServices {
public:
    virtual ~GuiServices() = default;

    virtual int windowWidth() = 0;
    virtual int windowHeight() = 0;
    virtual int mouseX() = 0;
    virtual int mouseY() = 0;
    virtual bool leftButton() = 0;
    // Hides the system cursor when shown, shows it when hidden.
    virtual void toggleSystemCursor() = 0;

    // Textures through the widgets' image and mask caches; 0 when the file failed.
    virtual unsigned loadImage(const std::string& name) = 0;
    virtual unsigned loadMask(const std::string& name) = 0;

    virtual CRasterFont* defaultFont() = 0;
    virtual CRasterFont* font(const std::string& face, int height) = 0;
    // Advance width of a byte in the font, in pixels.
    virtual int charWidth(CRasterFont* font, unsigned char c) = 0;

    virtual void playSound(const char* path) = 0;

    // Null when the file cannot be opened (the failure is logged by the video layer).
    virtual std::unique_ptr<GuiVideo> openVideo(const std::string& path) = 0;
};

// The services in force: those installed last, else the program's own.
GuiServices& guiServices();
// Installs other services (tests); null restores the program's own.
void setGuiServices(GuiServices* services);
