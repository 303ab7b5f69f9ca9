// The OpenGL side of the widgets: quads, text, lines and the scissor box, in the
// pixel space of the 2D projection (origin top left).
#pragma once

#include <string>

#include "gui/textitem.h"

class CRasterFont;

// Texture coordinates of a quad's corners.
struct QuadUV {
    float leftBottom[2];
    float rightBottom[2];
    float rightTop[2];
    float leftTop[2];
};

// The widgets' two-pass look: the screen is multiplied by the shader's output with
// the decal colour (1, 1, 1, 0), then the output with `color` is added.
void drawTintedQuad(int shaderType, unsigned texture, const GuiColor& color, int left, int top, int right,
                    int bottom, const QuadUV& uv, float angle = 0);
// One textured quad in `color` without a shader (texture 0: untextured).
void drawTexturedQuad(unsigned texture, const GuiColor& color, float left, float top, float right,
                      float bottom, const QuadUV& uv);
void drawText(CRasterFont* font, const GuiColor& color, int x, int y, const std::string& text);
void drawLine(int x1, int y1, int x2, int y2);
// Clips drawing to a box given in window coordinates (origin bottom left).
void beginScissor(int x, int y, int width, int height);
void endScissor();

// The fill bar: the mask (when not 0) multiplies the screen; then, when `drawBars`,
// the empty texture over the whole rectangle and the filled one over the fraction
// `filled` (0..1) shrinking from the bottom and/or the top.
void drawFillBar(unsigned mask, unsigned filledTexture, unsigned emptyTexture, int left, int top, int right,
                 int bottom, bool drawBars, float filled, bool shrinkBottom, bool shrinkTop);
// A video frame through the video shader, upright.
void drawVideoQuad(unsigned texture, int left, int top, int right, int bottom);
