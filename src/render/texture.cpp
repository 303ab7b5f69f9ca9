/*
 * Turns image files into OpenGL 2D textures and keeps name-keyed caches of them. readerFor picks a
 * reader from the file extension, a loader decodes the file to ImageData, and the upload either
 * builds mipmaps or a single level, with filtering and wrapping chosen by a mode number. Textures
 * given a mipmap filter are recorded, so that applyMipmapFilter can later re-apply the render
 * path's current filter to all of them. Failures return texture name 0, and ordinary images also
 * show an error box.
 */
#include "render/texture.h"

#include "base/log.h"
#include "base/text1251.h"
#include "render/picture.h"
#include "render/pngimage.h"
#include "render/renderpath.h"
#include "render/textureupload.h"
#include "render/tga.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <strings.h>
#include <vector>

// Caches used by loadTextureCached and loadMaskTextureCached. Entries persist, including 0 for
// files that failed to load.
TextureMap imageTextureCache;
TextureMap maskTextureCache;

namespace {

const std::string& loadErrorText() {
    // Converted once, on first use, to Windows-1251. It is a format whose %s takes the path in
    // errorBox.
    static const std::string text = utf8ToCp1251("Ошибка при загрузке текстуры: %s");
    return text;
}

enum class Reader { None, Png, Picture, Tga };

// Looks only at the text from the last dot. A missing dot or an unknown extension is logged and
// yields Reader::None, which the loaders turn into an error box.
Reader readerFor(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) {
        mainLog.writeError("%s, line %i\nUnknown image format: %s", __FILE__, __LINE__, path);
        return Reader::None;
    }
    // The first four characters decide, so "x.pngx" still reads as PNG.
    auto is = [dot](const char* ext) { return strncasecmp(dot, ext, 4) == 0; };
    if (is(".png"))
        return Reader::Png;
    // These formats are passed to loadPictureTexture instead of being decoded here.
    for (const char* ext : {".bmp", ".jpg", ".gif", ".ico", ".emf", ".wmf"})
        if (is(ext))
            return Reader::Picture;
    if (is(".tga"))
        return Reader::Tga;
    mainLog.writeError("%s, line %i\nUnsupported image format '%s': %s", __FILE__, __LINE__, dot + 1, path);
    return Reader::None;
}

// Mode 0 sets nearest filtering. Mode 1 sets clamp-to-edge wrapping and leaves the minifying
// filter to setMipmapFilter. Mode 2 sets linear filtering, and any other value changes nothing.
// Acts on whichever texture is currently bound.
void setModeParameters(int mode) {
    switch (mode) {
    case 0:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        break;
    case 1:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        break;
    case 2:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        break;
    default:
        break;
    }
}

// Names given a mipmap filter, in call order, for applyMipmapFilter. Each setMipmapFilter call
// adds one entry.
std::vector<unsigned int> mipmapped;

// 4 bytes per pixel uploads as RGBA and anything else as RGB; for example, 3 gives GL_RGB.
GLenum formatOf(const ImageData& img) {
    return img.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
}

} // namespace

unsigned int loadTexture(const char* path, int mode) {
    if (!path)
        return 0;
    std::optional<ImageData> img;
    switch (readerFor(path)) {
    case Reader::Png:
        img = loadPNG(path);
        break;
    case Reader::Picture:
        // Picture formats are decoded and uploaded by loadPictureTexture with the same mode, so
        // the mode handling below does not apply to them.
        return loadPictureTexture(path, mode);
    case Reader::Tga:
        img = loadTGA(path);
        break;
    case Reader::None:
        break;
    }
    // A failed decode or an unknown extension shows the error and returns 0 before any texture
    // name is generated.
    if (!img) {
        errorBox(loadErrorText().c_str(), path);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    setModeParameters(mode);
    // Mipmaps are built for each of modes 0 to 2, with the pixel byte count as the internal
    // component count. Only mode 1 then replaces the minifying filter with the render path's
    // mipmap filter and records the name.
    if (mode >= 0 && mode <= 2) {
        withTightRows([&] {
            gluBuild2DMipmaps(GL_TEXTURE_2D, img->bytesPerPixel, img->width, img->height, formatOf(*img),
                              GL_UNSIGNED_BYTE, img->pixels.data());
        });
        if (mode == 1)
            setMipmapFilter(name);
    }
    return name;
}

// A cache hit returns the stored name even when it is 0, so a file that failed is neither loaded
// nor reported again. A miss loads with mode 1 when mipmaps is true.
unsigned int loadTextureCached(const std::string& name, TextureMap& map, bool mipmaps) {
    auto found = map.find(name);
    if (found != map.end())
        return found->second;
    unsigned int texture = mipmaps ? loadTexture(name.c_str(), 1) : loadTextureWithoutMipmaps(name.c_str());
    map[name] = texture;
    return texture;
}

// Works like loadTextureCached, but uses the mask TGA loaders, which show no error box on failure.
unsigned int loadMaskTextureCached(const std::string& name, TextureMap& map, bool mipmaps) {
    auto found = map.find(name);
    if (found != map.end())
        return found->second;
    unsigned int texture =
        mipmaps ? loadMaskTGATexture(name.c_str(), 1) : loadMaskTGATextureWithoutMipmaps(name.c_str());
    map[name] = texture;
    return texture;
}

namespace {

// Uploads level 0 only, so the minifying filter must be a non-mipmap one. GL's default filter
// expects mipmaps and would leave the texture incomplete.
unsigned int uploadWithoutMipmaps(const ImageData& img) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    withTightRows([&] {
        glTexImage2D(GL_TEXTURE_2D, 0, img.bytesPerPixel, img.width, img.height, 0, formatOf(img),
                     GL_UNSIGNED_BYTE, img.pixels.data());
    });
    return name;
}

} // namespace

unsigned int loadTextureWithoutMipmaps(const char* path) {
    if (!path)
        return 0;
    std::optional<ImageData> img;
    switch (readerFor(path)) {
    case Reader::Png:
        img = loadPNG(path);
        break;
    case Reader::Tga:
        img = loadTGA(path);
        break;
    case Reader::Picture:
        // Picture formats go through loadPictureTexture with mode 1.
        return loadPictureTexture(path, 1);
    case Reader::None:
        break;
    }
    if (!img) {
        errorBox(loadErrorText().c_str(), path);
        return 0;
    }
    return uploadWithoutMipmaps(*img);
}

unsigned int loadMaskTGATextureWithoutMipmaps(const char* path) {
    if (!path)
        return 0;
    std::optional<ImageData> img = loadMaskTGA(path);
    // Returns 0 without an error box when the mask fails to load.
    return img ? uploadWithoutMipmaps(*img) : 0;
}

unsigned int loadMaskTGATexture(const char* path, int mode) {
    if (!path)
        return 0;
    std::optional<ImageData> img = loadMaskTGA(path);
    if (!img)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    setModeParameters(mode);
    withTightRows([&] {
        if (mode == 1) {
            gluBuild2DMipmaps(GL_TEXTURE_2D, img->bytesPerPixel, img->width, img->height, formatOf(*img),
                              GL_UNSIGNED_BYTE, img->pixels.data());
            setMipmapFilter(name);
        } else if (mode == 0 || mode == 2) {
            glTexImage2D(GL_TEXTURE_2D, 0, 3, img->width, img->height, 0, formatOf(*img), GL_UNSIGNED_BYTE,
                         img->pixels.data());
        }
    });
    return name;
}

// Sets the filter on the texture bound now, so the caller must have bound the texture first, as
// the loaders do. The name itself is only recorded for applyMipmapFilter.
void setMipmapFilter(unsigned int texture) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(renderPath.mipmapFilter));
    mipmapped.push_back(texture);
}

// Re-applies renderPath.mipmapFilter to every recorded name, skipping names that are no longer
// textures. It then rebinds the texture bound before, so the caller's binding is unchanged.
void applyMipmapFilter() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (unsigned int t : mipmapped) {
        if (!glIsTexture(t))
            continue;
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(renderPath.mipmapFilter));
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// Negative sizes and component counts become 0. The zero buffer holds one GLuint per component to
// match GL_UNSIGNED_INT; for example, 256 by 256 with 4 components needs 262144 values, or 1 MiB.
// Linear filters and no mipmaps.
unsigned int createBlankTexture(int width, int height, int components, unsigned int format) {
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    if (components < 0)
        components = 0;
    std::vector<GLuint> zeros(static_cast<std::size_t>(width) * height * components, 0u);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_INT, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}
