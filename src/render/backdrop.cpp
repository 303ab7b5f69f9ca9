// Keeps a picture of a scene's still part, colour and depth, in a framebuffer object and blits it
// into the window each frame while its key stays the same. draw first checks that drawing goes
// straight into a single-sampled window whose viewport starts at the origin. It then compares the
// key plus the viewport size with the stored key: the same key twice in a row counts as a view at
// rest, and only then is the image drawn with drawStill, upside down where glClipControl is
// offered. Any framebuffer or copy failure sets failed_, which turns the picture off for the
// object's lifetime.
#define GL_GLEXT_PROTOTYPES 1
#include "render/backdrop.h"

#include <SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "base/log.h"
#include "render/glextensions.h"
#include "render/renderpath.h"

namespace {

using ClipControl = void (*)(GLenum origin, GLenum depth);

// glClipControl where the context has it (OpenGL 4.5 or ARB_clip_control).
ClipControl clipControl() {
    // The version and address are looked up once, on the first call, with whatever context is
    // current then; every later call returns that result.
    static ClipControl function = [] {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        const bool offered = major > 4 || (major == 4 && minor >= 5) || hasExtension("GL_ARB_clip_control");
        return offered ? reinterpret_cast<ClipControl>(SDL_GL_GetProcAddress("glClipControl")) : nullptr;
    }();
    return function;
}

} // namespace

BackdropImage::~BackdropImage() {
    release();
}

void BackdropImage::release() {
    if (framebuffer_ != 0) {
        // The names are copied into GLuint locals because the members are plain unsigned while the
        // delete calls take GLuint pointers.
        GLuint f = framebuffer_, t = colour_, d = depth_;
        glDeleteFramebuffers(1, &f);
        glDeleteTextures(1, &t);
        glDeleteRenderbuffers(1, &d);
    }
    framebuffer_ = colour_ = depth_ = 0;
    width_ = height_ = 0;
    valid_ = false;
    imageKey_.clear();
}

bool BackdropImage::makeFramebuffer(int width, int height) {
    // A framebuffer of the same size is reused; any other size frees the old objects first.
    if (framebuffer_ != 0 && width == width_ && height == height_)
        return true;
    release();
    // The copy is a plain memory copy only between equal formats: the window's
    // depth format, and colour laid out as windows are (BGRA).
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // With stencil bits the one renderbuffer holds both depth and stencil and is attached to both
    // points below; e.g. 24 depth bits and no stencil give GL_DEPTH_COMPONENT24.
    const GLenum depthFormat = stencilBits > 0   ? GL_DEPTH24_STENCIL8
                               : depthBits <= 16 ? GL_DEPTH_COMPONENT16
                               : depthBits <= 24 ? GL_DEPTH_COMPONENT24
                                                 : GL_DEPTH_COMPONENT32;
    // The caller's texture binding is saved and restored, so making the image leaves its texture
    // state unchanged.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint f = 0, t = 0, d = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glGenRenderbuffers(1, &d);
    glBindRenderbuffer(GL_RENDERBUFFER, d);
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d);
    if (stencilBits > 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Members are set before the completeness check so that release can free these objects when
    // the check fails.
    framebuffer_ = f;
    colour_ = t;
    depth_ = d;
    width_ = width;
    height_ = height;
    if (!complete) {
        release();
        return false;
    }
    return true;
}

bool BackdropImage::copyToWindow() {
    // Older errors are drained so the check at the end reports only errors from this copy.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const GLbitfield what =
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (stencilBits > 0 ? GL_STENCIL_BUFFER_BIT : 0);
    // An image drawn upside down is copied back upside down: windows keep their
    // rows the other way round from framebuffer objects on many drivers, and
    // then this copy is a plain memory copy instead of a drawing pass.
    if (flipped_)
        glBlitFramebuffer(0, height_, width_, 0, 0, 0, width_, height_, what, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, what, GL_NEAREST);
    // Binding 0 to GL_FRAMEBUFFER resets both the read and the draw binding.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

bool BackdropImage::draw(const std::vector<double>& key, const std::function<void()>& drawStill) {
    if (!renderPath.backdropImage || failed_)
        return false;
    // Only straight into a single-sampled window: a multisampled window cannot
    // take the copy, and the screen pass draws into its own framebuffer.
    GLint drawing = 0, sampleBuffers = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    // A bound framebuffer object or any sample buffers leave the drawing to the caller.
    if (drawing != 0 || sampleBuffers != 0)
        return false;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Only a viewport covering the window from its origin is taken, since the copy spans 0 to
    // width and 0 to height.
    if (viewport[0] != 0 || viewport[1] != 0 || viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    // The viewport size is part of the key, so a resized window gets a new image.
    std::vector<double> fullKey = key;
    fullKey.push_back(viewport[2]);
    fullKey.push_back(viewport[3]);

    if (!(valid_ && fullKey == imageKey_)) {
        // A key that differs from the previous call means the view still moves and nothing is
        // made; with keys A, B, B over three frames the image is made on the third.
        const bool resting = fullKey == lastKey_;
        lastKey_ = fullKey;
        valid_ = false;
        if (!resting)
            return false;
        if (!makeFramebuffer(viewport[2], viewport[3])) {
            failed_ = true;
            mainLog.write(
                "%s, line %i\nNo framebuffer object for the still picture: the scene is drawn whole",
                __FILE__, __LINE__);
            return false;
        }
        ClipControl flip = clipControl();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        if (flip)
            flip(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawStill();
        if (flip)
            flip(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Without glClipControl the image is drawn the usual way up and copied straight.
        flipped_ = flip != nullptr;
        imageKey_ = fullKey;
        valid_ = true;
    }
    if (!copyToWindow()) {
        // Formats the copy does not take: never again, and this frame is drawn whole.
        failed_ = true;
        release();
        // The window is cleared so the caller draws the whole scene into fresh colour and depth.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mainLog.write(
            "%s, line %i\nThe still picture cannot be copied into the window: the scene is drawn whole",
            __FILE__, __LINE__);
        return false;
    }
    return true;
}
