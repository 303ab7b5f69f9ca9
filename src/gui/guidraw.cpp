/*
 * Draws the widgets' pieces in immediate-mode OpenGL: textured and tinted quads, text, lines,
 * scissor boxes, fill bars and video frames. The shader draws read the current projection matrix
 * from GL each time and hand it to the shader, so they follow whatever 2D projection is set. Most
 * quad functions turn texturing or blending off as they finish, so a caller cannot count on that
 * state lasting past a call.
 */
#include "gui/guidraw.h"

#include <GL/gl.h>

#include <algorithm>

#include "math/mymatrix.h"
#include "render/font.h"
#include "render/renderpath.h"
#include "render/shader.h"

namespace {

MyMatrix4<float> currentProjection() {
    float gl[16];
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    return MyMatrix4<float>::fromGLMatrix(gl);
}

// Corners go left-bottom, right-bottom, right-top, left-top, each with its own texture coordinate
// from uv.
void quad(float left, float top, float right, float bottom, const QuadUV& uv) {
    glBegin(GL_QUADS);
    glTexCoord2fv(uv.leftBottom);
    glVertex2f(left, bottom);
    glTexCoord2fv(uv.rightBottom);
    glVertex2f(right, bottom);
    glTexCoord2fv(uv.rightTop);
    glVertex2f(right, top);
    glTexCoord2fv(uv.leftTop);
    glVertex2f(left, top);
    glEnd();
}

} // namespace

void drawTintedQuad(int shaderType, unsigned texture, const GuiColor& color, int left, int top, int right,
                    int bottom, const QuadUV& uv, float angle) {
    Shader* shader = shaderOf(shaderType);
    // Without a shader of that type, nothing is drawn.
    if (!shader)
        return;
    const MyMatrix4<float> projection = currentProjection();
    enableShader(shaderType);
    shader->setTexture(texture);
    shader->setModelViewProj(&projection[0]);
    shader->setAngle(angle);
    Shader::setDecal(1);
    const float l = static_cast<float>(left), t = static_cast<float>(top), r = static_cast<float>(right),
                b = static_cast<float>(bottom);
    glEnable(GL_BLEND);
    if (renderPath.onePassWidgets) {
        // The tinted pass's colour is already weighed by the texture's alpha
        // (premultiplied) and its alpha is the texture's: screen * (1 - a) plus
        // the colour in one blend, the sum the two passes below make.
        Shader::setDecalColor(color.r, color.g, color.b, color.a);
        shader->updateParameters();
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        quad(l, t, r, b, uv);
    } else {
        // updateParameters() follows each change of decal colour, so the shader uses the new
        // colour for the next quad.
        Shader::setDecalColor(1, 1, 1, 0);
        shader->updateParameters();
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        quad(l, t, r, b, uv);
        glBlendFunc(GL_ONE, GL_ONE);
        Shader::setDecalColor(color.r, color.g, color.b, color.a);
        shader->updateParameters();
        quad(l, t, r, b, uv);
    }

    disableShader();
    // Texturing and blending end disabled, whatever they were before the call.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void drawTexturedQuad(unsigned texture, const GuiColor& color, float left, float top, float right,
                      float bottom, const QuadUV& uv) {
    // Texture 0 leaves texturing off, so the quad is drawn in plain colour.
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glColor4f(color.r, color.g, color.b, color.a);
    quad(left, top, right, bottom, uv);
    glDisable(GL_TEXTURE_2D);
}

void drawText(CRasterFont* font, const GuiColor& color, int x, int y, const std::string& text) {
    // A null font or an empty text draws nothing.
    if (!font || text.empty())
        return;
    glColor4f(color.r, color.g, color.b, color.a);
    font->print(static_cast<float>(x), static_cast<float>(y), text.c_str());
}

void drawLine(int x1, int y1, int x2, int y2) {
    glBegin(GL_LINES);
    glVertex2f(static_cast<float>(x1), static_cast<float>(y1));
    glVertex2f(static_cast<float>(x2), static_cast<float>(y2));
    glEnd();
}

void beginScissor(int x, int y, int width, int height) {
    glEnable(GL_SCISSOR_TEST);
    // Negative sizes are clamped to 0, which clips everything instead of passing a negative size
    // that glScissor rejects.
    glScissor(x, y, std::max(width, 0), std::max(height, 0));
}

void endScissor() {
    glDisable(GL_SCISSOR_TEST);
}

void drawFillBar(unsigned mask, unsigned filledTexture, unsigned emptyTexture, int left, int top, int right,
                 int bottom, bool drawBars, float filled, bool shrinkBottom, bool shrinkTop) {
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    const QuadUV full{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glEnable(GL_TEXTURE_2D);
    // The mask multiplies the screen, then the blend turns additive for the bars. Without a mask,
    // blending stays off and the bars replace the pixels.
    if (mask) {
        glEnable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glBindTexture(GL_TEXTURE_2D, mask);
        quad(l, t, r, b, full);
        glBlendFunc(GL_ONE, GL_ONE);
    }
    if (drawBars) {
        glBindTexture(GL_TEXTURE_2D, emptyTexture);
        quad(l, t, r, b, full);
        const float sb = shrinkBottom ? 1.0f : 0.0f;
        const float st = shrinkTop ? 1.0f : 0.0f;
        // h is negative in this top-left space. With top 10, bottom 110, filled 0.25 and
        // shrinkBottom, lowEdge is 110 - 0.75*100 = 35 and highEdge is 10, so the filled part
        // covers y 10..35 with v from 0.75 to 1.
        const float h = t - b;
        const float lowEdge = b + sb * (1 - filled) * h;
        const float highEdge = t - st * (1 - filled) * h;
        const float vLow = sb * (1 - filled);
        // With shrinkTop off, vHigh is 1; with it on, vHigh drops to filled.
        const float vHigh = st * (filled - 1) + 1;
        const QuadUV part{{0, vLow}, {1, vLow}, {1, vHigh}, {0, vHigh}};
        glBindTexture(GL_TEXTURE_2D, filledTexture);
        quad(l, highEdge, r, lowEdge, part);
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void drawVideoQuad(unsigned texture, int left, int top, int right, int bottom) {
    Shader* shader = shaderOf(10);
    // Without that shader, the frame is not drawn.
    if (!shader)
        return;
    const MyMatrix4<float> projection = currentProjection();
    enableShader(10);
    shader->setTexture(texture);
    shader->setModelViewProj(&projection[0]);
    shader->updateParameters();
    const QuadUV upright{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
         static_cast<float>(bottom), upright);
    // The shader's texture is released before the shader is disabled.
    shader->disableTexture();
    disableShader();
}
