// Image files to OpenGL texture names. Every function runs on the main thread with
// the context current and leaves the new texture bound to GL_TEXTURE_2D.
// Texture name 0 means none or failed; drawing code binds it and draws untextured.
#pragma once

#include <string>
#include <unordered_map>

// The mode every caller passes with a file name.
enum TextureMode {
    TEXTURE_NEAREST = 0, // nearest filters
    TEXTURE_CLAMP = 1,   // clamp-to-edge wrapping, mipmaps
    TEXTURE_LINEAR = 2,  // linear filters
};

// File name (as the caller spells it, also the path on a miss) to texture name.
// Failures are stored as 0 so that a broken file is reported once.
using TextureMap = std::unordered_map<std::string, unsigned int>;

// The widgets' caches: images and masks. Never emptied.
extern TextureMap imageTextureCache;
extern TextureMap maskTextureCache;

// The general loader: chooses the reader by the extension (.png, .tga, and
// .bmp/.jpg/.gif/.ico/.emf/.wmf through the picture loader). 0 on failure, after
// the error box.
unsigned int loadTexture(const char* path, int mode);
// Looks the name up; on a miss loads it with mode 1 and stores the result, also 0.
// Without mipmaps (the screens' images, drawn near their own size) only the
// image itself is uploaded, with linear filters: quicker to load.
unsigned int loadTextureCached(const std::string& name, TextureMap& map, bool mipmaps = true);
// The same with the mask reader.
unsigned int loadMaskTextureCached(const std::string& name, TextureMap& map, bool mipmaps = true);
// A TGA's alpha channel as a gray mask. 0 on failure, without a message.
unsigned int loadMaskTGATexture(const char* path, int mode);
// loadTexture and loadMaskTGATexture in mode 1 without mipmaps: clamp-to-edge,
// linear filters, the image alone.
unsigned int loadTextureWithoutMipmaps(const char* path);
unsigned int loadMaskTGATextureWithoutMipmaps(const char* path);
// Gives the bound mipmapped texture the minifying filter of the render path and
// remembers it for applyMipmapFilter.
void setMipmapFilter(unsigned int texture);
// The render path's mipmap filter again on every mipmapped texture loaded so far.
void applyMipmapFilter();
// An empty (zero) texture of the given size for render-to-texture code; format is
// a GL pixel format such as GL_RGB, components the internal format.
unsigned int createBlankTexture(int width, int height, int components, unsigned int format);
