// Models through the shader manager: buffer objects against immediate mode, the
// shader switch for materials the base shader cannot draw, and the screen pass.
#define GL_GLEXT_PROTOTYPES 1
#include "glfixture.h"

#include <GL/glext.h>
#include <sys/stat.h>

#include "app/core/inputstate.h"
#include "render/cursor.h"

using namespace glfix;

namespace {

// A model seen from a camera on the -y side, tilted down.
void beginModelView() {
    // Depth is cleared along with colour because depth testing is turned on below, and depth
    // values left by an earlier draw could hide the model's fragments.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The push is undone by endModelView's pop, so the two helpers must always be called as a pair
    // around each draw.
    matrixTransformation.pushMatrix();
    MyVector3<float> dir(0, 1, -0.6f);
    // (0, 1, -0.6) is normalised into a unit direction that looks along +y and down towards the
    // origin from the eye at (0, -60, 36).
    dir.normalize();
    matrixTransformation.lookAt(MyVector3<float>(0, -60, 36), dir, MyVector3<float>(0, 0, 1));
    matrixTransformation.setLightPosition(20, -40, 80, 1);
    // The scale of 10 enlarges the model in view space so it covers a large share of the window.
    matrixTransformation.scale(10, 10, 10);
    // Called last, once the view, the light position and the scale are all in place.
    matrixTransformation.updateCombined();
    matrixTransformation.updateObjectSpace();
    glEnable(GL_DEPTH_TEST);
}

void endModelView() {
    // Turned off again so later tests and helpers that draw flat quads are not depth-tested
    // against the model.
    glDisable(GL_DEPTH_TEST);
    matrixTransformation.popMatrix();
}

// Returns the whole window as tightly packed RGB bytes, W * H * 3 of them, with the bottom row
// first as glReadPixels delivers it.
std::vector<unsigned char> readFrame() {
    std::vector<unsigned char> rgb(W * H * 3);
    // With the default pack alignment of 4, each row would be padded whenever W * 3 is not a
    // multiple of 4, and the read would overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Counts pixels whose channel sum is above 30. For example, (10, 10, 11) counts and (10, 10, 10)
// does not.
long litPixels(const std::vector<unsigned char>& rgb) {
    long n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += (rgb[i] + rgb[i + 1] + rgb[i + 2]) > 30 ? 1 : 0;
    return n;
}

} // namespace

// The same file is loaded twice, once with buffer objects and once without, and the two frames
// must match closely.
TEST(ModelDraw, BufferObjectsDrawLikeImmediateMode) {
    REQUIRE_WINDOW();
    ASSERT_TRUE(buffersSupported) << "llvmpipe offers buffer objects";
    TempFolder folder;
    const std::string path = folder.write("cyl.fp5", cylinderFp5(16, 1, 1));

    // The global buffersSupported flag is read while loading. A nonzero first buffer name shows
    // this model was given buffer objects.
    FP5Model buffered(path);
    ASSERT_NE(buffered.meshes[0].buffers[0], 0u);
    // The flag is switched off only for the second load and set back to true at once, so
    // everything else keeps the default. The zero buffer name confirms an immediate-mode model.
    buffersSupported = false;
    FP5Model immediate(path);
    buffersSupported = true;
    ASSERT_EQ(immediate.meshes[0].buffers[0], 0u);

    Shader::setDecalColor(1, 0.5f, 0, 1);
    std::vector<unsigned char> frames[2];
    FP5Model* models[2] = {&buffered, &immediate};
    for (int k = 0; k < 2; ++k) {
        beginModelView();
        enableModelShader(1);
        // The flag is also set during each draw to match the model: true for the buffered one and
        // false for the immediate one.
        buffersSupported = k == 0;
        models[k]->draw();
        buffersSupported = true;
        disableShader();
        endModelView();
        frames[k] = readFrame();
    }
    // The first frame must show the model. Without this check, two empty black frames would pass
    // the comparison below.
    EXPECT_GT(litPixels(frames[0]), 2000);
    long differing = 0;
    for (size_t i = 0; i < frames[0].size(); ++i)
        differing += std::abs(frames[0][i] - frames[1][i]) > 8 ? 1 : 0;
    // Up to 49 differing channel values are allowed, which leaves room for small rasterisation
    // differences between the two paths.
    EXPECT_LT(differing, 50) << "of " << frames[0].size() << " channel values";

    // Clearing the model deletes its buffer objects.
    const GLuint name = buffered.meshes[0].buffers[0];
    // The buffer name is read before clear so glIsBuffer can check it afterwards.
    buffered.clear();
    EXPECT_TRUE(buffered.empty());
    EXPECT_EQ(glIsBuffer(name), GL_FALSE);
}

TEST(ModelDraw, IncompatibleMaterialSwitchesShaderAndSwitchesBack) {
    REQUIRE_WINDOW();
    TempFolder folder;
    // Type 1 (no texture, no bump) under TextureShader and LightShader; type 4
    // (bump only) under BumpShader.
    const std::string plain = folder.write("plain.fp5", cylinderFp5(8, 1, 1));
    std::string bumpText = cylinderFp5(8, 1, 1);
    // The 8 characters "bump = *" are swapped for a bump map file that does not exist. The
    // assertion below shows the material still gets the bump-only type.
    bumpText.replace(bumpText.find("bump = *"), 8, "bump = missing_NRM.bmp");
    const std::string bumped = folder.write("bumped.fp5", bumpText);
    FP5Model plainModel(plain), bumpedModel(bumped);
    ASSERT_EQ(plainModel.materials[0].shaderType, LIGHT_SHADER_NT);
    ASSERT_EQ(bumpedModel.materials[0].shaderType, BUMP_NO_TEXTURE_SHADER);

    // option is passed to enableModelShader; base is the shader type expected to be current again
    // once draw returns.
    struct Case {
        int option;
        FP5Model* model;
        int base;
    } cases[] = {
        {0, &plainModel, TEXTURE_SHADER},
        {1, &plainModel, LIGHT_SHADER},
        {2, &bumpedModel, BUMP_SHADER},
    };
    for (const Case& c : cases) {
        beginModelView();
        enableModelShader(c.option);
        // stderr is captured during draw so that any shader warning printed by the switch makes
        // the test fail.
        testing::internal::CaptureStderr();
        c.model->draw();
        const std::string warnings = testing::internal::GetCapturedStderr();
        // Even when the material forced a different shader, draw must leave the base shader
        // current.
        EXPECT_EQ(currentShaderType, c.base) << "option " << c.option;
        EXPECT_EQ(warnings.find("Warning:Shader"), std::string::npos) << warnings;
        disableShader();
        endModelView();
        EXPECT_GT(litPixels(readFrame()), 2000) << "option " << c.option;
    }

    // A compatible material keeps the base shader throughout.
    beginModelView();
    enableModelShader(2);
    // The material type is overwritten to match option 2's shader, so no switch is needed.
    plainModel.materials[0].shaderType = BUMP_SHADER;
    plainModel.draw();
    EXPECT_EQ(currentShaderType, BUMP_SHADER);
    disableShader();
    endModelView();
}

TEST(ModelDraw, MeshWithoutMaterialKeepsTheCurrentShader) {
    REQUIRE_WINDOW();
    TempFolder folder;
    std::string text = cylinderFp5(8, 1, 1);
    // The 15 characters "material_id = 0" become "material_id = -1", which gives the mesh no
    // material.
    text.replace(text.find("material_id = 0"), 15, "material_id = -1");
    FP5Model model(folder.write("nomat.fp5", text));
    ASSERT_EQ(model.meshes[0].materialId, -1);
    beginModelView();
    // enableShader is called directly here, without enableModelShader, so the current shader is
    // one chosen outside the model.
    enableShader(LIGHT_SHADER_NT);
    // The material set before stays in force for the mesh.
    const float material[13] = {0.3f, 0.3f, 0.3f, 0.9f, 0.9f, 0.9f, 0, 0, 0, 0.2f, 0.2f, 0.2f, 8};
    // Thirteen values, the same count setMaterialValues takes in the shader tests. The mesh draws
    // with these because it has no material of its own.
    currentShader->setMaterialValues(material);
    Shader::setDecalColor(0, 1, 0, 1);
    // The shader must still be the one enabled before draw, and the lit-pixel count shows the mesh
    // was actually drawn.
    model.draw();
    EXPECT_EQ(currentShaderType, LIGHT_SHADER_NT);
    disableShader();
    endModelView();
    EXPECT_GT(litPixels(readFrame()), 2000);
}

namespace {

// Red left half, blue right half.
void drawHalves() {
    // The scissor box limits each glClear to one half: columns 0 to W/2 - 1 are red, W/2 to W - 1
    // are blue.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, W / 2, H);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(W / 2, 0, W / 2, H);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The clear colour is set back to black so later glClear calls in these tests clear to black.
    glClearColor(0, 0, 0, 1);
}

} // namespace

TEST(ScreenPass, OnlyTheSpeedEffectGoesThroughThePass) {
    REQUIRE_WINDOW();
    // At rest nothing is copied or drawn over: the edge stays sharp.
    screenTexture.speed = 0;
    // With speed 0 and no forcing, the pass is not needed.
    EXPECT_FALSE(screenTexture.needed());
    screenTexture.begin();
    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    // When the pass is not needed, begin leaves the window's default framebuffer bound.
    EXPECT_EQ(bound, 0);
    drawHalves();
    screenTexture.draw();
    // draw leaves no shader bound, in every case of this test.
    EXPECT_EQ(currentShaderType, NO_SHADER);
    const Rgb edgeLeft = pixelAt(W / 2 - 1, H / 2), edgeRight = pixelAt(W / 2, H / 2);
    // The exact colours in the two columns beside the split show no blur was applied.
    EXPECT_TRUE(edgeLeft.r == 255 && edgeLeft.b == 0) << describe(edgeLeft);
    EXPECT_TRUE(edgeRight.b == 255 && edgeRight.r == 0) << describe(edgeRight);

    // The speed effect: the scene drawn into the pass's framebuffer (begin), or
    // copied from the window when begin was not called; and the blur every frame
    // when the pass is forced.
    struct Case {
        // what labels the failure message; always forces the pass; begin says whether begin is
        // called before drawing.
        const char* what;
        float speed;
        bool always, begin;
    } cases[] = {
        {"speed, into the framebuffer", 500, false, true},
        {"speed, copied", 500, false, false},
        {"forced blur", 0, true, true},
    };
    for (const Case& c : cases) {
        screenTexture.speed = c.speed;
        screenTexture.always = c.always;
        glClear(GL_COLOR_BUFFER_BIT);
        if (c.begin)
            screenTexture.begin();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        // Another framebuffer is bound only when begin was called and the pass is not forced.
        // Speed 500 with begin expects a nonzero binding; the forced case expects the window's
        // framebuffer.
        EXPECT_EQ(bound != 0, c.begin && !c.always) << c.what;
        drawHalves();
        screenTexture.draw();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        // After draw, the default framebuffer is bound again in all three cases.
        EXPECT_EQ(bound, 0) << c.what;
        EXPECT_EQ(currentShaderType, NO_SHADER);
        // Away from the centre line, where the effect mixes the halves.
        EXPECT_TRUE(isRed(pixelAt(W / 4, H / 2))) << c.what << " " << describe(pixelAt(W / 4, H / 2));
        EXPECT_TRUE(isBlue(pixelAt(3 * W / 4, H / 2)))
            << c.what << " " << describe(pixelAt(3 * W / 4, H / 2));
    }
    // screenTexture is shared state, so speed and forcing are set back for the tests that follow.
    screenTexture.speed = 0;
    screenTexture.always = false;

    // Re-creating for a new size replaces the texture.
    const unsigned old = screenTexture.texture;
    // Re-creating at 640 by 480 must record the new width and delete the old texture name.
    createScreenTexture(640, 480);
    EXPECT_EQ(screenTexture.width, 640);
    EXPECT_EQ(glIsTexture(old), GL_FALSE);
    // The screen texture is created again at the window size so later tests find it matching the
    // window.
    createScreenTexture(W, H);
}

TEST(CursorModels, KindsLoadingAndSpin) {
    REQUIRE_WINDOW();
    TempFolder folder;
    // The cursors subfolder must exist before the model file can be written into it.
    mkdir((folder.path() + "/cursors").c_str(), 0700);
    folder.write("cursors/standart.fp5", cylinderFp5(12, 20, 10));
    // An empty textures list is written, because loadCursors reads this file as well as
    // models.txt.
    folder.write("textures.txt", "");
    // The leading spaces before the first name and the empty line before cursors/slow.fp5 are both
    // part of the test: the first name is stored without the spaces, and slow.fp5 is never listed.
    folder.write("models.txt", "  cursors/standart.fp5\n\ncursors/slow.fp5\n");

    Cursor cursor;
    cursor.modelFolder = folder.path() + "/";
    cursor.loadCursors(folder.path() + "/");
    // A freshly loaded cursor starts as the arrow.
    EXPECT_EQ(cursor.kind(), CURSOR_ARROW);
    EXPECT_EQ(cursor.models.size(), 1u) << "reading stops at the empty line";
    ASSERT_EQ(cursor.models.count("cursors/standart.fp5"), 1u);

    cursor.setCursor(CURSOR_STANDARD);
    EXPECT_EQ(cursor.kind(), CURSOR_STANDARD);
    EXPECT_EQ(cursor.model(), cursor.models["cursors/standart.fp5"].get());
    // 0, 11 and -3 are all rejected, and the kind stays CURSOR_STANDARD.
    for (int bad : {0, 11, -3}) {
        cursor.setCursor(bad);
        EXPECT_EQ(cursor.kind(), CURSOR_STANDARD) << bad;
    }

    // Drawn at the window centre and spun by whole degrees: 3 a frame at 60 fps.
    inputState.mouseX = W / 2;
    inputState.mouseY = H / 2;
    // The spin angle is static, so it is reset to 0 before the frame is timed.
    Cursor::setSpinAngle(0);
    // The fixture is untextured, so it is lit: light it from the viewer's side.
    cursorLight[2] = 50;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // One frame of 1/60 s at 3 degrees a frame gives exactly 3 degrees.
    cursor.update(1.0f / 60);
    cursor.draw();
    EXPECT_EQ(Cursor::spinAngle(), 3);
    // A stack depth of 0 shows draw pops every matrix it pushes.
    EXPECT_EQ(matrixTransformation.stackDepth(), 0u);
    bool drawn = false;
    // Samples an 11 by 11 grid, every 2 pixels within 10 pixels of the centre, and stops at the
    // first pixel whose channel sum is above 60.
    for (int dy = -10; dy <= 10 && !drawn; dy += 2)
        for (int dx = -10; dx <= 10 && !drawn; dx += 2) {
            Rgb c = pixelAt(W / 2 + dx, H / 2 + dy);
            drawn = c.r + c.g + c.b > 60;
        }
    EXPECT_TRUE(drawn) << "cursor model at the window centre";
    // The light is set back so later tests start from the default.
    cursorLight[2] = 0;
    // Starting from 359, a draw leaves the angle at 0, so it wraps instead of reaching 360.
    Cursor::setSpinAngle(359);
    cursor.draw();
    EXPECT_EQ(Cursor::spinAngle(), 0);

    // The arrow draws nothing; a kind missing from models.txt is loaded from its
    // name, fails, and draws nothing.
    cursor.setCursor(CURSOR_ARROW);
    // The arrow kind has no model.
    EXPECT_EQ(cursor.model(), nullptr);
    testing::internal::CaptureStderr();
    // cursors/slow.fp5 is not listed in models.txt, so it is loaded from its name, and the failed
    // open is reported on stderr.
    cursor.setCursor(CURSOR_SLOW);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("can't open the file cursors/slow.fp5"), std::string::npos) << err;
    // A failed load still stores an empty model, so model() is not null. Drawing it leaves the
    // cleared frame with no lit pixels.
    ASSERT_NE(cursor.model(), nullptr);
    EXPECT_TRUE(cursor.model()->empty());
    glClear(GL_COLOR_BUFFER_BIT);
    cursor.draw();
    EXPECT_EQ(litPixels(readFrame()), 0);
}

TEST(CursorModels, MissingListsAreReportedAndTheCursorKeepsWorking) {
    REQUIRE_WINDOW();
    Cursor cursor;
    testing::internal::CaptureStderr();
    // Both list files are missing from this folder. Each one gets its own error line, and the
    // cursor stays an arrow with no models.
    cursor.loadCursors("/nonexistent-cursors/");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: File '/nonexistent-cursors/textures.txt' is not found"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Error: File '/nonexistent-cursors/models.txt' is not found"), std::string::npos)
        << err;
    EXPECT_TRUE(cursor.models.empty());
    EXPECT_EQ(cursor.kind(), CURSOR_ARROW);
}
