/*
 * Tracks optional OpenGL features: whole-word extension lookup, the sample count of the window
 * that opened, and vertex-buffer entry points fetched through SDL. createWithSamples records
 * through setWindowSamples the count that worked, and toggleSmooth then consults multisampleFound.
 * loadBufferFunctions needs a current context and sets the four pointers and buffersSupported
 * together.
 */
#include "render/glextensions.h"

#include "base/log.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cstring>

bool multisampleFound = false;
int multisampleSamples = 0;

PFNZGENBUFFERS glGenBuffersARB_ = nullptr;
PFNZBINDBUFFER glBindBufferARB_ = nullptr;
PFNZBUFFERDATA glBufferDataARB_ = nullptr;
PFNZDELETEBUFFERS glDeleteBuffersARB_ = nullptr;
bool buffersSupported = false;

bool extensionListHas(const char* list, const char* name) {
    // A null list or a null or empty name never matches.
    if (!list || !name || !*name)
        return false;
    const std::size_t length = std::strlen(name);
    const char* start = list;
    // A hit must have the list start or a blank before it and a blank or the end after it;
    // otherwise the search resumes past the hit. Example: "GL_EXT_texture" in "GL_EXT_texture3D
    // GL_EXT_texture" rejects the first hit because '3' follows, then accepts the second.
    while (const char* at = std::strstr(start, name)) {
        const char* end = at + length;
        if ((at == list || at[-1] == ' ') && (*end == ' ' || *end == '\0'))
            return true;
        start = end;
    }
    return false;
}

bool hasExtension(const char* name) {
    // Without a current context glGetString can return null, which the check turns into false.
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensionListHas(list, name);
}

bool createWithSamples(bool smooth, WindowCreator create, void* context) {
    static const int withSamples[] = {4, 2, 0};
    static const int without[] = {0};
    const int* tries = smooth ? withSamples : without;
    // The count must equal the length of the chosen array.
    const int count = smooth ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        if (create(tries[i], context)) {
            // Records the count that was asked for with the window that opened.
            setWindowSamples(tries[i]);
            return true;
        }
    }
    // When no window opened, the state reads as no samples.
    setWindowSamples(0);
    return false;
}

void toggleSmooth(bool& smooth) {
    // Smooth only flips when the open window has samples.
    if (multisampleFound) {
        smooth = !smooth;
        return;
    }
    mainLog.write("%s, line %i\nThe window has no samples: multisampling takes effect at the next start with "
                  "smooth = true",
                  __FILE__, __LINE__);
}

void setWindowSamples(int samples) {
    multisampleFound = samples > 0;
    // A negative count is stored as 0.
    multisampleSamples = samples > 0 ? samples : 0;
}

void loadBufferFunctions() {
    glGenBuffersARB_ = reinterpret_cast<PFNZGENBUFFERS>(SDL_GL_GetProcAddress("glGenBuffersARB"));
    glBindBufferARB_ = reinterpret_cast<PFNZBINDBUFFER>(SDL_GL_GetProcAddress("glBindBufferARB"));
    glBufferDataARB_ = reinterpret_cast<PFNZBUFFERDATA>(SDL_GL_GetProcAddress("glBufferDataARB"));
    glDeleteBuffersARB_ = reinterpret_cast<PFNZDELETEBUFFERS>(SDL_GL_GetProcAddress("glDeleteBuffersARB"));
    // A single missing entry point leaves buffersSupported false, even though the other pointers
    // stay set.
    buffersSupported = glGenBuffersARB_ && glBindBufferARB_ && glBufferDataARB_ && glDeleteBuffersARB_;
}
