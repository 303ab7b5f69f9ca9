/*
 * Loads the cursor models and their textures from two list files and draws the chosen one as a
 * small spinning model that follows the mouse. loadCursors fills the texture and model maps, links
 * each model to its textures and applies the current kind again, because setCursor looks models up
 * by file name in those maps. The arrow kind shows the system cursor instead of a model. draw
 * advances a spin angle shared by every Cursor and places the model from the mouse position inside
 * its own pushed and popped matrix state.
 */
#include "render/cursor.h"

#include <fstream>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "base/log.h"
#include "math/mtrans.h"
#include "platform/platform.h"
#include "render/shader.h"

Cursor mouseCursor;
float cursorLight[3] = {0, 0, 0};
int Cursor::angle_ = 0;

namespace {

constexpr size_t maxNameLength = 511;

std::string trimLeadingSpaces(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    // The name is cut to maxNameLength characters counted after the leading spaces.
    std::string name = s.substr(i, maxNameLength);
    // Files written on Windows keep their carriage returns; they are no part of a name.
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name;
}

} // namespace

const char* cursorModelName(int kind) {
    static const char* const names[] = {
        "cursors/standart.fp5", "cursors/slow.fp5",    "cursors/fast.fp5",
        "cursors/dispel.fp5",   "cursors/reverse.fp5", "cursors/timeout.fp5",
        "cursors/mines.fp5",    "cursors/Box.fp5",     "cursors/heal.fp5",
    };
    // Kind 2 maps to names[0]; e.g. CURSOR_MINES (8) gives names[6], "cursors/mines.fp5".
    return kind >= CURSOR_STANDARD && kind <= CURSOR_HEAL ? names[kind - CURSOR_STANDARD] : nullptr;
}

void Cursor::loadCursors(const std::string& folder) {
    const std::string texturesPath = folder + "textures.txt";
    std::ifstream textureList(texturesPath);
    if (!textureList) {
        errorBox("%s, line %i\nError: File '%s' is not found", __FILE__, __LINE__, texturesPath.c_str());
    } else {
        // Each line is a mode number then a name; reading stops at the first line without a number
        // or with an empty name.
        for (;;) {
            int mode = 0;
            std::string line;
            if (!(textureList >> mode))
                break;
            std::getline(textureList, line);
            const std::string name = trimLeadingSpaces(line);
            if (name.empty())
                break;
            // A repeated name replaces the earlier texture in the map.
            textures[name] = loadTexture(("Data/textures/" + name).c_str(), mode);
        }
    }

    const std::string modelsPath = folder + "models.txt";
    std::ifstream modelList(modelsPath);
    if (!modelList) {
        errorBox("%s, line %i\nError: File '%s' is not found", __FILE__, __LINE__, modelsPath.c_str());
    } else {
        std::string line;
        while (std::getline(modelList, line)) {
            const std::string name = trimLeadingSpaces(line);
            if (name.empty())
                break;
            // One name per line, read from modelFolder; an empty line ends the list.
            models[name] = std::make_unique<FP5Model>(modelFolder + name);
        }
    }

    // Textures are resolved only after both lists are read, so a model can use any listed texture.
    for (auto& entry : models)
        entry.second->resolveTextures(textures);
    // A kind chosen before loading finds its model only now.
    setCursor(kind_);
}

void Cursor::setCursor(int kind) {
    if (kind == CURSOR_ARROW) {
        showSystemCursor(true);
        model_ = nullptr;
        kind_ = kind;
        return;
    }
    const char* name = cursorModelName(kind);
    // Unknown kinds leave the kind, the model and the system cursor as they were.
    if (!name)
        return;
    showSystemCursor(false);
    model_ = getModel(name, models);
    kind_ = kind;
}

void Cursor::draw() {
    if (kind_ == CURSOR_ARROW || !model_)
        return;
    // A width and height of at least 1 keep the divisions below finite.
    const int w = appWindow.width > 0 ? appWindow.width : 1;
    const int h = appWindow.height > 0 ? appWindow.height : 1;
    MatrixTransformation& mt = matrixTransformation;
    mt.pushMatrix();
    mt.reset(w, h, 5, 0, 0, -5);

    // The spin is 180 degrees a second, truncated each frame; e.g. dt 0.016 adds 2.88, kept as 2.
    // At 360 or more it starts again from 0.
    angle_ = static_cast<int>(static_cast<float>(angle_) + frameTime_ * 180.0f);
    if (angle_ >= 360)
        angle_ = 0;

    // The mouse offset from the window centre is scaled to a 15.4 by 11.6 span, e.g. the right
    // edge gives x = 7.7; y is negated below because screen rows grow downward.
    const float x = (static_cast<float>(inputState.mouseX) - w / 2.0f) * (15.4f / w);
    const float y = (static_cast<float>(inputState.mouseY) - h / 2.0f) * (11.6f / h);
    mt.setLightPosition(cursorLight[0], cursorLight[1], cursorLight[2], 1);
    mt.setEyePosition(0, 0, 0, 1);
    mt.translate(0.038f * x, -0.038f * y, 0);
    mt.rotate(-30, 0, 0, 1);
    mt.rotate(-240, 1, 0, 0);
    mt.rotate(static_cast<float>(angle_), 0, 0, 1);
    mt.scale(0.022f, 0.022f, 0.02f);
    mt.updateCombined();
    mt.updateObjectSpace();
    enableShader(TEXTURE_SHADER);
    model_->draw();
    disableShader();
    mt.popMatrix();
}

void loadCursors(const std::string& folder) {
    mouseCursor.loadCursors(folder);
}
void setCursor(int kind) {
    mouseCursor.setCursor(kind);
}
