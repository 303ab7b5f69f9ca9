#pragma once
// Antialiased 2D drawing, procedural noise and normal maps for the textures.
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace contentgen {

void fillRect(Image& img, float x0, float y0, float x1, float y1, const Color& c);
void verticalGradient(Image& img, float x0, float y0, float x1, float y1, const Color& top,
                      const Color& bottom);
void fillRoundRect(Image& img, float x0, float y0, float x1, float y1, float radius, const Color& c);
void strokeRoundRect(Image& img, float x0, float y0, float x1, float y1, float radius, float width,
                     const Color& c);
void fillCircle(Image& img, float cx, float cy, float r, const Color& c);
void strokeCircle(Image& img, float cx, float cy, float r, float width, const Color& c);
// Arc between two angles (radians, counter-clockwise from +x with y down the image).
void strokeArc(Image& img, float cx, float cy, float r, float width, float a0, float a1, const Color& c);
void drawLine(Image& img, float x0, float y0, float x1, float y1, float width, const Color& c);
void fillPolygon(Image& img, const std::vector<std::pair<float, float>>& pts, const Color& c);

// Value noise that repeats every `period` units in x and y, in 0..1.
float periodicNoise(float x, float y, int period, unsigned seed);
// Sum of octaves of periodicNoise, in about 0..1.
float fbm(float x, float y, int period, int octaves, unsigned seed);

// Tangent-space normal map from a height field (red channel, 0..1), wrapping at the edges.
Image normalMapFromHeight(const Image& height, float strength);

enum class Align { Left, Center, Right };
// Draws UTF-8 text with its baseline at y. Returns the advance width in pixels.
float drawText(Image& img, const std::string& text, float x, float y, int pixelHeight, const Color& c,
               Align align = Align::Left, bool bold = true);
float textWidth(const std::string& text, int pixelHeight, bool bold = true);
// Text with a soft dark shadow under it, for titles on busy backgrounds.
void drawTitle(Image& img, const std::string& text, float x, float y, int pixelHeight, const Color& c,
               Align align = Align::Center);

} // namespace contentgen
