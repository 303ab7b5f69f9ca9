// The mouse cursor: the system arrow, or a small spinning 3D model per cursor
// kind drawn last over the frame.
#pragma once

#include <string>

#include "render/model.h"
#include "render/texture.h"

// Cursor kinds: 1 is the system arrow, 2 to 10 are models.
enum CursorKind {
    CURSOR_ARROW = 1,
    CURSOR_STANDARD = 2,
    CURSOR_SLOW = 3,
    CURSOR_FAST = 4,
    CURSOR_DISPEL = 5,
    CURSOR_REVERSE = 6,
    CURSOR_TIMEOUT = 7,
    CURSOR_MINES = 8,
    CURSOR_BOX = 9,
    CURSOR_HEAL = 10,
};

class Cursor {
public:
    // Reads folder + "textures.txt" and folder + "models.txt" (the folder ends in
    // a separator), resolves the models' textures and applies the current kind again.
    void loadCursors(const std::string& folder);
    // Kinds outside 1..10 change nothing.
    void setCursor(int kind);
    void update(float dt) { frameTime_ = dt; }
    void draw();

    int kind() const { return kind_; }
    Model* model() const { return model_; }
    // Whole degrees, shared by all kinds.
    static int spinAngle() { return angle_; }
    static void setSpinAngle(int angle) { angle_ = angle; }

    TextureMap textures;
    ModelMap models;

    // Where the listed models are read from. The folder is "Data/models/": file
    // names are case-sensitive here.
    std::string modelFolder = "Data/models/";

private:
    float frameTime_ = 0.0f;
    Model* model_ = nullptr;
    int kind_ = CURSOR_ARROW;
    static int angle_;
};

// Model file of a kind, or nullptr for the arrow and unknown kinds.
const char* cursorModelName(int kind);

// The one cursor of the program.
extern Cursor mouseCursor;
void loadCursors(const std::string& folder);
void setCursor(int kind);

// Light position for the cursor models; the game moves it with keys.
extern float cursorLight[3];
