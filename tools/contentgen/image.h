#pragma once
// RGBA float images (row 0 is the top row) and their file encoders.
#include <string>
#include <vector>

namespace contentgen {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};
Color rgb(float r, float g, float b, float a = 1.0f);
Color mix(const Color& x, const Color& y, float t);
Color scale(const Color& c, float k);

class Image {
public:
    Image() = default;
    Image(int w, int h, Color fill = Color{});
    int width() const { return w_; }
    int height() const { return h_; }
    Color get(int x, int y) const;
    // Wraps around the edges, for tiling textures.
    Color getWrapped(int x, int y) const;
    void set(int x, int y, const Color& c);
    // Alpha-blends c over the pixel with coverage k in 0..1.
    void blend(int x, int y, const Color& c, float k);
    Image flippedVertically() const;

private:
    int w_ = 0, h_ = 0;
    std::vector<Color> px_;
};

enum class TgaRows { TopFirst, BottomFirst };

// Uncompressed 32-bit (alpha) or 24-bit TGA. The first row in the file is the
// image's top or bottom as asked; the header's origin bit says which.
std::vector<unsigned char> encodeTGA(const Image& img, bool alpha, TgaRows rows);
std::vector<unsigned char> encodeBMP(const Image& img);
// 8-bit RGB (or RGBA) PNG, rows top first.
std::vector<unsigned char> encodePNG(const Image& img, bool alpha);
std::vector<unsigned char> encodeJPEG(const Image& img, int quality);
// Packed RGB bytes, top row first (for the video encoder).
std::vector<unsigned char> rgbBytes(const Image& img);

} // namespace contentgen
