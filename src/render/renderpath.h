// How frames are drawn where there is a choice between a cheap and a costly way
// to the same picture. The game always takes the cheap way; the render
// benchmark switches single choices back to measure what each one saves.
#pragma once

struct RenderPath {
    // The match objects first, the backdrop behind them next, the sky last, so
    // that hidden pixels fail the depth test instead of being shaded.
    bool frontToBack = true;
    // Back faces of closed models and of the table's walls are not drawn.
    bool cullBackFaces = true;
    // Widgets blend in one pass (premultiplied colour over the screen) instead of
    // a multiply pass and an add pass.
    bool onePassWidgets = true;
    // The still part of the scene is kept as a picture and copied into the frame
    // while the view rests (see BackdropImage).
    bool backdropImage = true;
    // Minifying filter of the mipmapped textures (GL values).
    static constexpr unsigned kTwoLevels = 0x2702; // GL_NEAREST_MIPMAP_LINEAR, OpenGL's default
    static constexpr unsigned kOneLevel = 0x2701;  // GL_LINEAR_MIPMAP_NEAREST
    unsigned mipmapFilter = kOneLevel;
};

extern RenderPath renderPath;
