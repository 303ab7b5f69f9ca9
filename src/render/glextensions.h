// Optional OpenGL features: multisampled windows and vertex buffer objects.
#pragma once

#include <cstddef>

// Whole-word search of an extension name in a blank-separated list.
bool extensionListHas(const char* list, const char* name);
// Whether the current context offers the extension (GL_EXTENSIONS, whole words).
bool hasExtension(const char* name);

// Multisampling: a window with samples is asked for only when "smooth" is on at
// start-up (resolving samples at every swap costs a software renderer dearly).
// It tries 4 samples, then 2, then none.
extern bool multisampleFound;
extern int multisampleSamples; // samples of the window, 0 when none
// Opens the window through create(samples, context): with smooth 4, then 2, then
// 0 samples; without smooth 0 only. Records the count of the window that opened
// and returns whether one did.
using WindowCreator = bool (*)(int samples, void* context);
bool createWithSamples(bool smooth, WindowCreator create, void* context);
// The F key: flips smooth where the window has samples; otherwise smooth stays
// and the log says that it takes a restart with smooth = true.
void toggleSmooth(bool& smooth);
// Records the sample count of the open window (the driver may give more than asked).
void setWindowSamples(int samples);

// Vertex buffer objects.
using PFNZGENBUFFERS = void (*)(int n, unsigned int* buffers);
using PFNZBINDBUFFER = void (*)(unsigned int target, unsigned int buffer);
using PFNZBUFFERDATA = void (*)(unsigned int target, std::ptrdiff_t size, const void* data,
                                unsigned int usage);
using PFNZDELETEBUFFERS = void (*)(int n, const unsigned int* buffers);
extern PFNZGENBUFFERS glGenBuffersARB_;
extern PFNZBINDBUFFER glBindBufferARB_;
extern PFNZBUFFERDATA glBufferDataARB_;
extern PFNZDELETEBUFFERS glDeleteBuffersARB_;
extern bool buffersSupported;
// Looks the four entry points up in the current context; buffersSupported is true
// only when all four exist.
void loadBufferFunctions();
