/*
 * Backs the widgets' GuiServices with the program's window record, input state, image and mask
 * texture caches, font table and sound player, and wraps each opened video texture as a GuiVideo.
 * guiServices() returns whatever setGuiServices installed last, otherwise a ProgramServices built
 * on the first call. The installed pointer is not owned, so whoever installs it keeps it alive
 * until null is installed again.
 */
#include "gui/guiservices.h"

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "audio/audio.h"
#include "platform/platform.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/video.h"

namespace {

// The program's own services: the window record, the input state, the widget
// texture caches, the font table, the effects player.
class ProgramServices : public GuiServices {
public:
    int windowWidth() override { return appWindow.width; }
    int windowHeight() override { return appWindow.height; }
    int mouseX() override { return inputState.mouseX; }
    int mouseY() override { return inputState.mouseY; }
    bool leftButton() override { return inputState.leftButton; }

    // The stored flag is flipped first, so the window record and the platform call agree on the
    // new state.
    void toggleSystemCursor() override {
        appWindow.cursorShown = !appWindow.cursorShown;
        showSystemCursor(appWindow.cursorShown);
    }

    // Screens draw their images near their own size: no mipmaps, quicker start.
    unsigned loadImage(const std::string& name) override {
        return loadTextureCached(name, imageTextureCache, false);
    }
    unsigned loadMask(const std::string& name) override {
        return loadMaskTextureCached(name, maskTextureCache, false);
    }

    CRasterFont* defaultFont() override { return &debugFont; }
    CRasterFont* font(const std::string& face, int height) override { return getFont(face.c_str(), height); }
    // A null font gives width 0 instead of a call through null.
    int charWidth(CRasterFont* font, unsigned char c) override { return font ? font->charWidth(c) : 0; }

    void playSound(const char* path) override { soundPlayer.play(path); }

    std::unique_ptr<GuiVideo> openVideo(const std::string& path) override;
};

// A video texture as the video widget sees it.
class VideoTextureSource : public GuiVideo {
public:
    explicit VideoTextureSource(std::unique_ptr<VideoTexture> video) : video_(std::move(video)) {}
    void advance(unsigned milliseconds) override { video_->advanceVideo(static_cast<int>(milliseconds)); }
    unsigned uploadCurrentFrame() override {
        video_->uploadCurrentFrame();
        return video_->getTexture();
    }
    // A reference, so the widget reads and resets the counter on the texture itself.
    int& loopCount() override { return video_->loopCount; }

private:
    std::unique_ptr<VideoTexture> video_;
};

std::unique_ptr<GuiVideo> ProgramServices::openVideo(const std::string& path) {
    // Takes ownership of what the video layer returns; a null result and a texture that did not
    // open both give null, and the unique_ptr frees the unopened one.
    std::unique_ptr<VideoTexture> video(::openVideo(path));
    if (!video || !video->isOpen())
        return nullptr;
    return std::make_unique<VideoTextureSource>(std::move(video));
}

GuiServices* installed = nullptr;

} // namespace

GuiServices& guiServices() {
    // Built on the first call and kept to exit; it is returned whenever nothing is installed.
    static ProgramServices program;
    return installed ? *installed : program;
}

void setGuiServices(GuiServices* services) {
    installed = services;
}
