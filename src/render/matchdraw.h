// Drawing of the match: table, pieces, kick-force indicator, mines and spell
// circles, and the full-window pass over the copied frame. The simulation owns
// the data; these drawers read it and keep only their models and textures.
#pragma once

#include "math/mymatrix.h"
#include "math/myvector.h"
#include "render/model.h"
#include "render/texture.h"

struct Piece;
struct Table;
class ClAllMines;
class ClAllSpell;
class OTable;

// One GL_LINE_LOOP of the given radius in the XY plane.
void drawCircle(float radius, int segments);

// Decal colour of a piece: blue for the player's side, red for the other side,
// white for the ball and dead pieces.
void teamColour(int group, int playerTeam, float rgba[4]);

// Floor, walls with their band tops, the extra segment, and a column on every
// visible point.
class TableDrawer {
public:
    // Binds the field and wall textures and the column model.
    void init(ModelMap& models, TextureMap& textures);
    void draw(const Table& table, const MyVector3<float>& position = MyVector3<float>()) const;
    void draw(const OTable& table, const MyVector3<float>& position = MyVector3<float>()) const;

    unsigned fieldTexture = 0, fieldNormalMap = 0, wallTexture = 0, wallNormalMap = 0;
    Model* column = nullptr;
};

// A piece: its body in the team colour, the spinning number figure over the
// player's own pieces, and the ring of the selected piece.
class DibDrawer {
public:
    // Binds "dib.fp5" and the number model of the piece index (none for the ball).
    void init(int index, ModelMap& models, TextureMap& textures);
    // ringAngle: the figure's display angle in degrees.
    void draw(const Piece& dib, float ringAngle, int playerTeam, bool hovered, bool selected);
    // The body's view offset x modelview of the last draw, for the pick proxies.
    const MyMatrix4<float>& pickMatrix() const { return pickMatrix_; }

    Model* body = nullptr;
    Model* number = nullptr;

private:
    MyMatrix4<float> pickMatrix_;
};

// The kick arrow from the selected piece towards the aim point.
class ForceDrawer {
public:
    void init(ModelMap& models, TextureMap& textures); // "cylinder.fp5"
    // Nothing without a piece or while the kick is not longer than its radius.
    void draw(const Piece* selected, const MyVector3<double>& kickVector) const;

    Model* cylinder = nullptr;
};

class MinesDrawer {
public:
    void init(ModelMap& models, TextureMap& textures); // "mine.fp5"
    void draw(const ClAllMines& mines) const;

    Model* mine = nullptr;
};

// Blue circles around pieces under a spell, and the cast range of an armed spell.
void drawSpells(const ClAllSpell& spells);

// The full-window pass, only while an effect needs it: while the camera rushes
// the scene is drawn into a framebuffer object and drawn back through the speed
// program. Without an effect the scene goes straight to the window.
struct ScreenPass {
    unsigned texture = 0;
    int width = 0;
    int height = 0;
    int components = 3;
    unsigned format = 0; // GL pixel format of the texture
    float speed = 0.0f;
    // Every frame through the pass, the frame copied and softened by the blur
    // program at rest, as the game once drew it; for comparisons only.
    bool always = false;

    // (Re)creates the texture for a window of this size, deleting the old one
    // and the framebuffer object drawn into it.
    void create(int width, int height, int components, unsigned format);
    void release();
    // Whether this frame goes through the pass.
    bool needed() const { return always || speed != 0.0f; }
    // Before the scene: when the pass is needed, directs drawing into the
    // framebuffer object (cleared). Without framebuffer objects drawing stays
    // on the window and draw() copies the frame instead.
    void begin();
    // After the scene: the effect over the frame, back on the framebuffer that
    // was bound before begin(). Without begin() the frame is copied first.
    void draw();

private:
    unsigned framebuffer_ = 0, depth_ = 0;
    int previous_ = 0;
    bool drawingInto_ = false;
    bool framebufferFailed_ = false;
    bool makeFramebuffer();
};

extern ScreenPass screenTexture;
// The start-up and resize call: screenTexture at the window size, RGB.
void createScreenTexture(int width, int height);
