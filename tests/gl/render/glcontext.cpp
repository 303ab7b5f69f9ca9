// Provides one hidden SDL window and OpenGL context for the whole gtest run, drawing into an
// offscreen framebuffer that has a kFrameSize-square RGBA8 colour renderbuffer and a 24-bit depth
// renderbuffer. GL_GLEXT_PROTOTYPES is defined before glext.h is included so that the framebuffer
// functions are declared. The free helpers clear, draw and read back from whatever framebuffer is
// bound. BoxCapture and ExitCapture route message boxes and shader exit requests into file-scope
// collectors that each constructor resets, so all instances of one class share the same data.
#define GL_GLEXT_PROTOTYPES 1
#include "glcontext.h"

#include "base/log.h"

#include <SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdlib>

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Registered as a global environment, so SetUp runs once before the first test and TearDown runs
// once after the last.
class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ =
            SDL_CreateWindow("rcore", 0, 0, kFrameSize, kFrameSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(2, rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kFrameSize, kFrameSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kFrameSize, kFrameSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        // Tests draw into this framebuffer instead of the hidden window, and glReadPixels reads
        // from it. An incomplete framebuffer fails here rather than later as wrong pixels.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kFrameSize, kFrameSize);
    }
    // The context is deleted before the window it was created for. SDL_Quit comes last.
    void TearDown() override {
        if (context_)
            SDL_GL_DeleteContext(context_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint fbo_ = 0, rb_[2] = {0, 0};
};

// This runs during static initialisation, before main. gtest takes ownership of the environment
// object.
const auto* environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

// This is shared by every BoxCapture. collectBox ignores the title and the icon and keeps only the
// text.
std::vector<std::string> boxes;
void collectBox(const char*, const char* text, MessageIcon) {
    boxes.push_back(text);
}

// The count and the last status are shared by every ExitCapture. collectExit overwrites the status
// on each call.
int exits = 0;
int exitStatus = 0;
void collectExit(int status) {
    ++exits;
    exitStatus = status;
}

} // namespace

// The pixel is read from the bound read framebuffer. Four bytes per pixel keep the default pack
// alignment harmless.
Rgba readPixel(int x, int y) {
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

void clearFrame(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The corners are given counter-clockwise from (x0, y0), each getting the matching corner of the
// 0..1 texture square. The default arguments cover the whole frame when the matrices are identity.
void drawClipQuad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

// Earlier boxes are cleared and the environment variable is unset so that the installed handler,
// not stderr, receives the boxes.
BoxCapture::BoxCapture() {
    boxes.clear();
    unsetenv("ZELVIK_MSGBOX");
    setMessageBoxHandler(collectBox);
}

// The handler is removed and stderr output is restored for code that runs after this capture.
BoxCapture::~BoxCapture() {
    setMessageBoxHandler(nullptr);
    setenv("ZELVIK_MSGBOX", "stderr", 1);
}

const std::vector<std::string>& BoxCapture::texts() const {
    return boxes;
}

bool BoxCapture::contains(const std::string& part) const {
    for (const std::string& t : boxes)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

#include "render/shader.h"

// The counters are reset so count() and lastStatus() cover only this capture's lifetime.
ExitCapture::ExitCapture() {
    exits = 0;
    exitStatus = 0;
    setShaderExitHandler(collectExit);
}

ExitCapture::~ExitCapture() {
    setShaderExitHandler(nullptr);
}

int ExitCapture::count() const {
    return exits;
}

int ExitCapture::lastStatus() const {
    return exitStatus;
}
