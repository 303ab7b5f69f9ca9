// The picture of the still part of a scene (table, decoration, sky), colour and
// depth, kept in a framebuffer object and copied into each frame while the view
// and everything else it depends on stay the same. Software renderers then shade
// only the moving objects over it instead of the whole screen every frame.
#pragma once

#include <functional>
#include <vector>

class BackdropImage {
public:
    BackdropImage() = default;
    ~BackdropImage();
    BackdropImage(const BackdropImage&) = delete;
    BackdropImage& operator=(const BackdropImage&) = delete;

    // key: everything the still picture depends on. When the image was made with
    // this key it is copied into the window's framebuffer and the result is
    // true. When the key is the same as at the previous call (the view has come
    // to rest) the image is made first with drawStill and then copied. Otherwise
    // (the view moves, the window has samples, drawing goes into another
    // framebuffer, or framebuffer objects fail) the result is false and the
    // caller draws everything itself.
    bool draw(const std::vector<double>& key, const std::function<void()>& drawStill);
    // Frees the framebuffer object; the next use makes a new one.
    void release();
    // True while an image is held (for tests).
    bool holdsImage() const { return valid_; }

private:
    bool makeFramebuffer(int width, int height);
    bool copyToWindow();

    unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<double> imageKey_, lastKey_;
    bool valid_ = false;
    bool failed_ = false;
    bool flipped_ = false; // drawn upside down (see copyToWindow)
};
