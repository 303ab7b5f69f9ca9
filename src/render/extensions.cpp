/*
 * Detects optional OpenGL features: whether a multisampled window can be made, whether the context
 * names an extension, and the vertex buffer entry points. findMultisampleFormat runs a replaceable
 * probe for 4 and then 2 samples and keeps the result in globals. applyMultisampleAttributes later
 * turns those globals into SDL attributes for the real window. loadBufferFunctions looks the
 * functions up in the current context.
 */
#include "render/extensions.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

bool multisampleFound = false;
int multisampleSamples = 0;

PFNZGENBUFFERS glGenBuffersARB_ = nullptr;
PFNZBINDBUFFER glBindBufferARB_ = nullptr;
PFNZBUFFERDATA glBufferDataARB_ = nullptr;
PFNZDELETEBUFFERS glDeleteBuffersARB_ = nullptr;
bool buffersSupported = false;

namespace {

// A hidden window with an OpenGL context and the asked samples; the sample
// count the driver really gave must be at least that many.
bool probeWithSdl(int samples) {
    // Without SDL video nothing can be probed, so no samples are found.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    bool ok = false;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window) {
        // The previous context is restored after the probe, because creating the probe context
        // makes it current.
        SDL_GLContext previous = SDL_GL_GetCurrentContext();
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context) {
            int buffers = 0, got = 0;
            SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
            SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &got);
            // A driver may give fewer samples than asked; e.g. asking 4 and getting 2 fails this
            // count.
            ok = buffers >= 1 && got >= samples;
            SDL_GL_DeleteContext(context);
        }
        if (previous && previousWindow) SDL_GL_MakeCurrent(previousWindow, previous);
        SDL_DestroyWindow(window);
    }
    // The attributes go back to no multisampling so later windows do not inherit the probe's
    // request.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    return ok;
}

MultisampleProbe probe = probeWithSdl;

} // namespace

bool extensionListHas(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    const std::size_t length = std::strlen(name);
    const char* start = list;
    while (const char* at = std::strstr(start, name)) {
        const char* end = at + length;
        // A match counts only between blanks or list ends; e.g. "ab" in "abc ab" first hits at 0,
        // fails on the 'c', then resumes and succeeds at 4.
        if ((at == list || at[-1] == ' ') && (*end == ' ' || *end == '\0')) return true;
        start = end;
    }
    return false;
}

bool hasExtension(const char* name) {
    // In a core profile GL_EXTENSIONS is no valid glGetString argument and null comes back, which
    // gives false.
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensionListHas(list, name);
}

// A null probe restores the SDL probe.
void setMultisampleProbe(MultisampleProbe p) { probe = p ? p : probeWithSdl; }

bool findMultisampleFormat() {
    for (int samples : {4, 2}) {
        if (probe(samples)) {
            multisampleFound = true;
            multisampleSamples = samples;
            return true;
        }
    }
    // When neither count works, an earlier success stays in force and its sample count is kept.
    return multisampleFound;
}

void applyMultisampleAttributes() {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampleFound ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisampleFound ? multisampleSamples : 0);
}

void loadBufferFunctions() {
    glGenBuffersARB_ = reinterpret_cast<PFNZGENBUFFERS>(SDL_GL_GetProcAddress("glGenBuffersARB"));
    glBindBufferARB_ = reinterpret_cast<PFNZBINDBUFFER>(SDL_GL_GetProcAddress("glBindBufferARB"));
    glBufferDataARB_ = reinterpret_cast<PFNZBUFFERDATA>(SDL_GL_GetProcAddress("glBufferDataARB"));
    glDeleteBuffersARB_ = reinterpret_cast<PFNZDELETEBUFFERS>(SDL_GL_GetProcAddress("glDeleteBuffersARB"));
    buffersSupported = glGenBuffersARB_ && glBindBufferARB_ && glBufferDataARB_ && glDeleteBuffersARB_;
}
