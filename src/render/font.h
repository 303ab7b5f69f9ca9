// Display-list fonts for all text on screen. Coordinates are those of the 2D
// projection (pixels, origin top left); the colour is the caller's current one.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

// Font weights as the widgets and the frame-rate line name them.
enum FontWeight {
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700
};

class CFont {
public:
    CFont() = default;
    virtual ~CFont(); // deletes the 256 lists
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    virtual void print(float x, float y, const char* text) = 0;
    // First of 256 display lists, one per character code; 0 = none.
    unsigned int listBase() const { return base_; }

protected:
    void deleteLists();
    unsigned int base_ = 0;
};

// One bitmap display list per character; byte codes 128-255 are Windows-1251
// (Cyrillic) except for the symbol faces Webdings and Wingdings.
class CRasterFont : public CFont {
public:
    CRasterFont() = default;
    CRasterFont(const char* face, int height, int weight, bool italic, bool underline, bool strikeOut);
    ~CRasterFont() override;
    // Replaces any earlier build. height is the cell height in pixels. A face that
    // cannot be found or rendered leaves a font that prints nothing.
    virtual void build(const char* face, int height, int weight, bool italic, bool underline, bool strikeOut);
    // Baseline at (x + 2, y + 10).
    void print(float x, float y, const char* text) override;

    // Advance width of a character code in pixels.
    int charWidth(unsigned char code) const { return widths_[code]; }
    const int* widths() const { return widths_; }
    // Sum of the advance widths of the text.
    int textWidth(const char* text) const;
    bool symbolCharset() const { return symbol_; }
    // The font file the face resolved to; empty when the build failed.
    const std::string& fontFile() const { return file_; }

    static bool isSymbolFace(const char* face);

private:
    int widths_[256] = {};
    bool symbol_ = false;
    std::string file_;
};

// One textured quad per character from a 16 x 16 glyph texture; characters
// advance by five eighths of the glyph size.
class CTexFont : public CFont {
public:
    CTexFont() = default;
    ~CTexFont() override; // deletes the texture, then the lists
    void print(float x, float y, const char* text) override;
    virtual void build(const char* texturePath, float size);
    unsigned int texture() const { return texture_; }

private:
    unsigned int texture_ = 0;
};

// Raster fonts shared by face and height under the key "face*height".
using FontMap = std::unordered_map<std::string, std::unique_ptr<CRasterFont>>;
extern FontMap fontMap;
std::string fontKey(const char* face, int height);
// The font of that face and height (FW_NORMAL), built on first use.
CRasterFont* getFont(const char* face, int height);

// The default font ("Arial", 16, semibold), built once the context exists.
extern CRasterFont debugFont;
void buildDebugFont();

// Formats like printf (texts of 512 characters or more are cut to 511) and prints.
void fontPrintf(CFont* font, float x, float y, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
