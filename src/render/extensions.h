// Optional OpenGL features: multisampled windows and vertex buffer objects.
#pragma once

#include <cstddef>

// Whole-word search of an extension name in a blank-separated list.
bool extensionListHas(const char* list, const char* name);
// Whether the current context offers the extension (GL_EXTENSIONS, whole words).
bool hasExtension(const char* name);

// Multisampling: the window creation asks for 4 samples, then 2, then none.
extern bool multisampleFound;
extern int multisampleSamples; // the sample count found, 0 when none
// Tries whether a window with that many samples can be made; the default probe
// opens a hidden SDL window with an OpenGL context.
using MultisampleProbe = bool (*)(int samples);
void setMultisampleProbe(MultisampleProbe probe);
// Searches for 4 then 2 samples; true and multisampleSamples set when one works,
// otherwise the earlier result of the search.
bool findMultisampleFormat();
// Sets the SDL attributes for the next window: the samples found, or none.
void applyMultisampleAttributes();

// Vertex buffer objects.
using PFNZGENBUFFERS = void (*)(int n, unsigned int* buffers);
using PFNZBINDBUFFER = void (*)(unsigned int target, unsigned int buffer);
using PFNZBUFFERDATA = void (*)(unsigned int target, std::ptrdiff_t size, const void* data, unsigned int usage);
using PFNZDELETEBUFFERS = void (*)(int n, const unsigned int* buffers);
extern PFNZGENBUFFERS glGenBuffersARB_;
extern PFNZBINDBUFFER glBindBufferARB_;
extern PFNZBUFFERDATA glBufferDataARB_;
extern PFNZDELETEBUFFERS glDeleteBuffersARB_;
extern bool buffersSupported;
// Looks the four entry points up in the current context; buffersSupported is true
// only when all four exist.
void loadBufferFunctions();
