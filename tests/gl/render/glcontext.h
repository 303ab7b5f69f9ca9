// One OpenGL context for the whole test program, drawing into an offscreen
// framebuffer of 256 x 256 pixels that the tests read back.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int kFrameSize = 256;

using Rgba = std::array<int, 4>;

// The pixel at (x, y), y counted from the bottom.
Rgba readPixel(int x, int y);
void clearFrame(float r, float g, float b);
// A quad over clip space from (x0, y0) to (x1, y1) with texture coordinates 0..1.
void drawClipQuad(float x0 = -1, float y0 = -1, float x1 = 1, float y1 = 1);
extern const float kIdentity[16];

// Collects message boxes instead of printing them.
class BoxCapture {
public:
    BoxCapture();
    ~BoxCapture();
    const std::vector<std::string>& texts() const;
    bool contains(const std::string& part) const;
};

// Collects the shader exit requests instead of exiting.
class ExitCapture {
public:
    ExitCapture();
    ~ExitCapture();
    int count() const;
    int lastStatus() const; // status of the last request, 0 when none
};
