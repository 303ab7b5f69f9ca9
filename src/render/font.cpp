/*
 * Builds OpenGL display-list fonts and keeps a shared table of raster fonts. A raster build asks
 * fontconfig for a font file and opens it with FreeType. It sizes the face so its ascent plus
 * descent fill the requested cell, renders each of the 256 byte codes as a 1-bit image with any
 * underline or strike-out rules merged in, and compiles one glBitmap list per code while recording
 * each advance. A textured build compiles one quad list per code that samples a 16 x 16 grid and
 * then shifts the modelview to the next character. Both kinds print by setting the list base and
 * calling one list per byte, so every build and print needs a current GL context.
 */
#include "render/font.h"

#include "base/log.h"
#include "base/text1251.h"
#include "render/texture.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Owns the raster fonts handed out by getFont; the raw pointers it returns point into these
// entries.
FontMap fontMap;
// Default-constructed, so it holds no lists until buildDebugFont runs build.
CRasterFont debugFont;

namespace {

// Initialises FreeType at most once: tried records the first attempt, so after a failure every
// later call returns null without retrying.
FT_Library freetype() {
    static FT_Library library = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    return library;
}

// The installed font file that fontconfig picks for the face, weight and slant;
// "Arial" finds its metric-compatible stand-in.
std::string resolveFace(const char* face, int weight, bool italic) {
    if (!FcInit())
        return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    // The weight is clamped to the OpenType range 1-1000 and converted to fontconfig's scale, so
    // FW_SEMIBOLD (600) asks for a semibold match.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline fonts are wanted, because build sets an arbitrary pixel size and may embolden
    // or shear the outlines.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitution steps must run before FcFontMatch so that configured aliases and defaults
    // are filled into the pattern before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        // The path belongs to match, so it is copied into file before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// A 1-bit glyph image in glBitmap's layout: bottom row first, rows padded to bytes.
struct Bitmap {
    int width = 0, height = 0;
    float xorig = 0, yorig = 0; // where the origin (on the baseline) lies inside
    std::vector<unsigned char> bits;
    // Rows are padded to whole bytes: a width of 10 gives a pitch of 2.
    int pitch() const { return (width + 7) / 8; }
    void set(int x, int yFromBottom) {
        if (x < 0 || x >= width || yFromBottom < 0 || yFromBottom >= height)
            return;
        // Bit 7 is the leftmost pixel of each byte, so x = 9 sets 0x40 in byte 1 of its row;
        // points outside the box are dropped by the check above.
        bits[static_cast<std::size_t>(yFromBottom) * pitch() + x / 8] |=
            static_cast<unsigned char>(0x80 >> (x % 8));
    }
};

// Horizontal lines (underline, strike-out) across the advance of the cell:
// rows given as offsets above the baseline.
struct Rule {
    // A rule covers the rows from top - thickness up to top - 1, counted above the baseline.
    int top, thickness;
};

// The result's box is the union of the glyph's box and every rule's box. Example: bitmap_left 1,
// width 6, bitmap_top 10 and 12 rows give x 1..7 and y -2..10; an underline with top -2 and
// thickness 1 over advance 8 adds x 0..8 and y -3..-2. The bitmap is then 8 by 13, with xorig 0
// and yorig 3.
Bitmap composeGlyph(FT_GlyphSlot slot, int advance, const std::vector<Rule>& rules) {
    const FT_Bitmap& src = slot->bitmap;
    const int left = slot->bitmap_left, top = slot->bitmap_top;
    const int glyphW = static_cast<int>(src.width), glyphH = static_cast<int>(src.rows);
    // Extent relative to the origin: x to the right, y upwards.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    auto include = [&](int x0, int x1, int y0, int y1) {
        // Empty extents are skipped, such as a zero-width glyph image.
        if (x1 <= x0 || y1 <= y0)
            return;
        if (!any) {
            minX = x0, maxX = x1, minY = y0, maxY = y1;
            any = true;
            return;
        }
        minX = std::min(minX, x0), maxX = std::max(maxX, x1), minY = std::min(minY, y0),
        maxY = std::max(maxY, y1);
    };
    include(left, left + glyphW, top - glyphH, top);
    for (const Rule& r : rules)
        include(0, advance, r.top - r.thickness, r.top);
    Bitmap out;
    // A glyph with no pixels and no rules, such as a space, gives a 0 by 0 bitmap, whose list then
    // only advances.
    if (!any)
        return out;
    out.width = maxX - minX;
    out.height = maxY - minY;
    out.xorig = static_cast<float>(-minX);
    out.yorig = static_cast<float>(-minY);
    out.bits.assign(static_cast<std::size_t>(out.pitch()) * out.height, 0);
    for (int row = 0; row < glyphH; ++row) {
        const unsigned char* line = src.buffer + static_cast<std::ptrdiff_t>(row) * src.pitch;
        // FreeType row 0 lies at bitmap_top - 1 above the baseline; subtracting minY turns that
        // into the bottom-first row index that glBitmap reads.
        int y = top - 1 - row - minY; // row 0 of FreeType is the top
        for (int col = 0; col < glyphW; ++col) {
            // Mono images pack eight pixels per byte. Any other mode is read as one byte per pixel
            // and thresholded at half coverage.
            bool on = src.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] & (0x80 >> (col % 8))) != 0
                                                           : line[col] >= 128;
            if (on)
                out.set(left + col - minX, y);
        }
    }
    for (const Rule& r : rules)
        for (int y = r.top - r.thickness; y < r.top; ++y)
            for (int x = 0; x < advance; ++x)
                out.set(x - minX, y - minY);
    return out;
}

// The character a byte stands for in the font's character set.
FT_UInt glyphIndexOf(FT_Face face, unsigned char code, bool symbol) {
    if (symbol) {
        // Symbol fonts put their glyphs at U+F000 + code in the symbol map.
        if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
            FT_UInt index = FT_Get_Char_Index(face, 0xF000u + code);
            // Falls back to the bare code when the symbol map has nothing at U+F000 + code.
            if (!index)
                index = FT_Get_Char_Index(face, code);
            return index;
        }
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        return FT_Get_Char_Index(face, code);
    }
    // ASCII maps to itself, and codes 128-255 go through the Windows-1251 table. A code with no
    // character gives index 0, and build then gives that code no glyph and zero width.
    char32_t unicode = code < 128 ? code : cp1251ToUnicode(code);
    return unicode ? FT_Get_Char_Index(face, unicode) : 0;
}

} // namespace

// ---- CFont ----

CFont::~CFont() {
    deleteLists();
}

void CFont::deleteLists() {
    // A zero base_ means no block exists, so repeated calls or calls before any build do nothing.
    // Otherwise the whole block of 256 is deleted.
    if (base_)
        glDeleteLists(base_, 256);
    base_ = 0;
}

// ---- CRasterFont ----

CRasterFont::CRasterFont(const char* face, int height, int weight, bool italic, bool underline,
                         bool strikeOut) {
    build(face, height, weight, italic, underline, strikeOut);
}

CRasterFont::~CRasterFont() = default;

bool CRasterFont::isSymbolFace(const char* face) {
    // Case-insensitive match on these two names only; every other face uses the Windows-1251
    // mapping.
    return face && (strcasecmp(face, "Webdings") == 0 || strcasecmp(face, "Wingdings") == 0);
}

void CRasterFont::build(const char* face, int height, int weight, bool italic, bool underline,
                        bool strikeOut) {
    // Old lists and widths are cleared first, and the new block is generated before any check. An
    // early return therefore leaves uncompiled lists, which print calls to no effect, and fontFile
    // stays empty.
    deleteLists();
    std::fill(std::begin(widths_), std::end(widths_), 0);
    file_.clear();
    symbol_ = isSymbolFace(face);
    base_ = glGenLists(256);
    // A null face or a zero height stops here with widths all 0.
    if (!base_ || !face || height == 0)
        return;

    FT_Library library = freetype();
    if (!library)
        return;
    std::string file = resolveFace(face, weight, italic);
    FT_Face ft = nullptr;
    if (file.empty() || FT_New_Face(library, file.c_str(), 0, &ft) != 0)
        return;

    // The height is the character cell (ascent plus descent), as Windows
    // fonts measure it; a negative height would be the em size.
    int cell = height < 0 ? -height : height;
    // A negative height is taken directly as the em size in pixels.
    FT_UInt emPixels = static_cast<FT_UInt>(cell);
    if (height > 0) {
        // FreeType's descender is negative below the baseline, hence the sign flip.
        int ascent = ft->ascender, descent = -ft->descender;
        // The Windows ascent and descent from the OS/2 table replace FreeType's values whenever
        // their sum is positive.
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                ascent = os2->usWinAscent;
                descent = os2->usWinDescent;
            }
        }
        // Example: a cell of 16 with units_per_EM 2048 and Windows ascent plus descent of 2288
        // gives round(16 * 2048 / 2288) = 14 em pixels. The result is never below 1.
        if (ascent + descent > 0)
            emPixels = static_cast<FT_UInt>(
                std::max(1L, std::lround(static_cast<double>(cell) * ft->units_per_EM / (ascent + descent))));
    }
    if (FT_Set_Pixel_Sizes(ft, 0, emPixels) != 0) {
        FT_Done_Face(ft);
        return;
    }
    // The shear applies only when the face itself is not italic, and it stays in force for every
    // glyph loaded from the face.
    if (italic && !(ft->style_flags & FT_STYLE_FLAG_ITALIC)) {
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000}; // about 12 degrees
        FT_Set_Transform(ft, &shear, nullptr);
    }
    // Converts font units to pixels at the chosen em size.
    const double scale = static_cast<double>(emPixels) / ft->units_per_EM;
    std::vector<Rule> rules;
    // Both rules share one thickness, never less than one pixel.
    const int thickness = std::max(1, static_cast<int>(std::lround(ft->underline_thickness * scale)));
    if (underline)
        rules.push_back({static_cast<int>(std::lround(ft->underline_position * scale)), thickness});
    if (strikeOut)
        rules.push_back({static_cast<int>(std::lround(ft->ascender * scale * 0.3)) + thickness, thickness});
    // Synthetic bold only applies for weights of 600 or more on a face that is not already bold.
    const bool embolden = weight >= FW_SEMIBOLD && !(ft->style_flags & FT_STYLE_FLAG_BOLD);

    GLint alignment = 4;
    // Bitmap rows are padded to single bytes, not to the default 4, so the unpack alignment is
    // saved, set to 1, and restored after the loop.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int code = 0; code < 256; ++code) {
        FT_UInt index = glyphIndexOf(ft, static_cast<unsigned char>(code), symbol_);
        Bitmap bitmap;
        int advance = 0;
        if (index && FT_Load_Glyph(ft, index, FT_LOAD_TARGET_MONO) == 0) {
            if (embolden)
                FT_Outline_Embolden(&ft->glyph->outline, 1 << 6);
            if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO) == 0) {
                // advance.x is 26.6 fixed point, so adding 32 and shifting by 6 rounds to whole
                // pixels: 600 (9.375 px) gives 9. Emboldened glyphs get one extra pixel to match
                // the wider outline.
                advance = static_cast<int>((ft->glyph->advance.x + 32) >> 6) + (embolden ? 1 : 0);
                bitmap = composeGlyph(ft->glyph, advance, rules);
            }
        }
        // Codes that fail to load or render keep width 0 and get a list with an empty bitmap and
        // no move.
        widths_[code] = advance;
        glNewList(base_ + code, GL_COMPILE);
        // With a 0 by 0 size and null data, glBitmap only moves the raster position by advance.
        glBitmap(bitmap.width, bitmap.height, bitmap.xorig, bitmap.yorig, static_cast<GLfloat>(advance), 0.0f,
                 bitmap.bits.empty() ? nullptr : bitmap.bits.data());
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    FT_Done_Face(ft);
    // Set only after every list is compiled, so a non-empty fontFile means the whole build ran.
    file_ = file;
}

void CRasterFont::print(float x, float y, const char* text) {
    if (!text || !base_)
        return;
    // Each called list moves the raster position by its own advance, so one position places the
    // whole string.
    glRasterPos2f(x + 2.0f, y + 10.0f);
    // The caller's list base is pushed and restored around the call.
    glPushAttrib(GL_LIST_BIT);
    glListBase(base_);
    // Bytes are read as unsigned, so codes 128-255 reach lists base_ + 128 to base_ + 255.
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

int CRasterFont::textWidth(const char* text) const {
    int width = 0;
    if (text)
        for (const char* c = text; *c; ++c)
            width += widths_[static_cast<unsigned char>(*c)];
    return width;
}

// ---- CTexFont ----

CTexFont::~CTexFont() {
    if (texture_)
        glDeleteTextures(1, &texture_);
    texture_ = 0;
}

void CTexFont::build(const char* texturePath, float size) {
    if (texture_)
        glDeleteTextures(1, &texture_);
    deleteLists();
    texture_ = loadTexture(texturePath, 2);
    if (!texture_) {
        // Static, so the conversion to Windows-1251 runs once however often loading fails.
        static const std::string message =
            utf8ToCp1251("Невозможно создать текстурный шрифт, т. к. произошла ошибка при создании текстуры");
        errorBox("%s", message.c_str());
        return;
    }
    // Lists are generated only after the texture loaded, so a failed build leaves base_ 0 and
    // print returns at once.
    base_ = glGenLists(256);
    glBindTexture(GL_TEXTURE_2D, texture_);
    for (int i = 0; i < 256; ++i) {
        // Code i sits in column i % 16 and row i / 16 from the top. Example: code 65 has u 0.0625
        // and spans v 0.6875 to 0.75.
        float u = static_cast<float>(i % 16) / 16.0f;
        float v = 1.0f - static_cast<float>(i / 16) / 16.0f;
        glNewList(base_ + i, GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2f(u, v - 0.0625f);
        // Screen y grows downward in the 2D projection, so the cell's lower texture edge goes to y
        // = size.
        glVertex2f(0.0f, size);
        glTexCoord2f(u + 0.0625f, v - 0.0625f);
        glVertex2f(size, size);
        glTexCoord2f(u + 0.0625f, v);
        glVertex2f(size, 0.0f);
        glTexCoord2f(u, v);
        glVertex2f(0.0f, 0.0f);
        glEnd();
        // The translation is compiled into each list, so every character call moves the next one
        // right by 0.625 * size.
        glTranslatef(0.625f * size, 0.0f, 0.0f);
        glEndList();
    }
}

void CTexFont::print(float x, float y, const char* text) {
    if (!text || !base_)
        return;
    glEnable(GL_BLEND);
    // The texel's colour acts as coverage: black texels leave the frame unchanged, and white ones
    // replace it.
    glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The push and pop undo both the offset and the per-character translations compiled into the
    // lists.
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glPushAttrib(GL_LIST_BIT);
    glListBase(base_);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
    glPopMatrix();
    // Blending and texturing are left off afterwards, whatever they were before.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// ---- the font table ----

std::string fontKey(const char* face, int height) {
    // Example: ("Arial", 16) gives "Arial*16". A null face gives "*16", the same key as an empty
    // face.
    return std::string(face ? face : "") + "*" + std::to_string(height);
}

CRasterFont* getFont(const char* face, int height) {
    std::string key = fontKey(face, height);
    auto found = fontMap.find(key);
    if (found != fontMap.end())
        return found->second.get();
    // Fonts from the table always have normal weight and no italic, underline or strike-out. A
    // null face is built as the empty name that its key uses.
    auto font = std::make_unique<CRasterFont>(face ? face : "", height, FW_NORMAL, false, false, false);
    CRasterFont* result = font.get();
    // The map takes ownership; the caller gets a non-owning pointer.
    fontMap.emplace(key, std::move(font));
    return result;
}

void buildDebugFont() {
    // Needs a current GL context, because build generates and compiles display lists.
    debugFont.build("Arial", 16, FW_SEMIBOLD, false, false, false);
}

void fontPrintf(CFont* font, float x, float y, const char* format, ...) {
    if (!font || !format)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates to the buffer and always terminates it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    font->print(x, y, text);
}
