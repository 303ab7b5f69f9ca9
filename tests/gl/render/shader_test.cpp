// Checks the shader manager and each GLSL program against a live GL context, by reading back
// uniforms and drawn pixels. The Shaders fixture loads every program once through initShaders,
// counting the message boxes and exit requests that loading causes. Each test then starts with no
// shader bound, decal off, a white decal colour, blending and depth testing off and a black frame.
// Most tests follow one order: enableShader, set parameters, updateParameters, draw,
// disableTexture, disableShader, then read pixels. The ShaderFiles fixture points the shader
// folder at a temporary directory holding hand-written Texture.glsl files to test loading and
// failure reporting, and points it back at Data/shaders/ afterwards.
#define GL_GLEXT_PROTOTYPES 1
#include "render/shader.h"

#include "glcontext.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

// Every program is loaded once; tests that break programs use their own instances.
class Shaders : public ::testing::Test {
protected:
    // Runs once for the whole suite. The captures live only during initShaders, so only boxes and
    // exit requests caused by loading are counted.
    static void SetUpTestSuite() {
        BoxCapture boxes;
        ExitCapture exits;
        loadedAll = initShaders();
        boxesShown = static_cast<int>(boxes.texts().size());
        exitsAsked = exits.count();
    }
    // releaseShader is silent, so a shader left enabled by an earlier test is dropped without a
    // warning box.
    void SetUp() override {
        ASSERT_TRUE(loadedAll);
        releaseShader();
        Shader::setDecal(0.0f);
        Shader::setDecalColor(1, 1, 1, 1);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        clearFrame(0, 0, 0);
    }
    void TearDown() override { releaseShader(); }

    // Makes a 1 by 1 texture by default. Nearest filtering means every sample returns the given
    // texel exactly, and the texture is unbound before returning.
    static GLuint solidTexture(const unsigned char* rgba, int w = 1, int h = 1) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        return t;
    }
    // Entries are prefilled with -99 so that any value the read does not write stands out in a
    // failed expectation.
    static std::vector<float> uniform(Shader& s, const char* name, int count) {
        std::vector<float> v(count, -99.0f);
        glGetUniformfv(s.program(), s.parameterLocation(name), v.data());
        return v;
    }

    static bool loadedAll;
    static int boxesShown, exitsAsked;
};
bool Shaders::loadedAll = false;
int Shaders::boxesShown = 0;
int Shaders::exitsAsked = 0;

// Channel sum of a pixel, from 0 for black to 765 for white.
int brightness(const Rgba& p) {
    return p[0] + p[1] + p[2];
}

// Shader types 0 to 11 are looked up through shaderOf, and each one must report a location for
// every parameter listed for it.
TEST_F(Shaders, AllTwelveProgramsLoadWithEveryParameter) {
    EXPECT_EQ(boxesShown, 0);
    EXPECT_EQ(exitsAsked, 0);
    const std::map<int, std::vector<const char*>> names = {
        {0,
         {"modelViewProj", "color", "globalAmbient", "lightColor", "lightPosition", "eyePosition", "Ke", "Ka",
          "Kd", "Ks", "texture", "shininess"}},
        {1,
         {"modelViewProj", "color", "onColor", "globalAmbient", "lightColor", "lightPosition", "eyePosition",
          "Ke", "Ka", "Kd", "Ks", "shininess"}},
        {2, {"modelViewProj", "color", "texture"}},
        {3,
         {"modelViewProj", "color", "lightPosition", "eyePosition", "globalAmbient", "lightColor", "Ke", "Ka",
          "Kd", "Ks", "shininess", "bump", "texture"}},
        {4,
         {"modelViewProj", "color", "lightPosition", "eyePosition", "globalAmbient", "lightColor", "Ke", "Ka",
          "Kd", "Ks", "shininess", "bump"}},
        {5,
         {"modelViewProj", "color", "onColor", "lightPosition", "eyePosition", "globalAmbient", "lightColor",
          "Ke", "Ka", "Kd", "Ks", "shininess", "Parallax", "texture"}},
        {6,
         {"modelViewProj", "globalAmbient", "lightColor", "lightPosition", "eyePosition", "Ke", "Ka", "Kd",
          "Ks", "textureOld", "textureNew", "R", "center", "shininess", "onColor"}},
        {7, {"modelViewProj", "texture"}},
        {8, {"modelViewProj", "texture", "s"}},
        {9, {"modelViewProj", "color", "texture"}},
        {10, {"modelViewProj", "color", "texture"}},
        {11, {"modelViewProj", "color", "texture", "angel"}},
    };
    for (int type = 0; type < 12; ++type) {
        Shader* s = shaderOf(type);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->loaded()) << "type " << type;
        for (const char* n : names.at(type))
            EXPECT_GE(s->parameterLocation(n), 0) << "type " << type << " " << n;
    }
    // The bump shader without a texture really has none.
    EXPECT_EQ(bumpNoTextureShader.parameterLocation("texture"), -1);
    // A direct GL lookup agrees with the -1 that parameterLocation gives.
    EXPECT_EQ(glGetUniformLocation(bumpNoTextureShader.program(), "texture"), -1);
}

// These colours are read straight after loading, without any updateParameters call, so they were
// set when each program loaded.
TEST_F(Shaders, LitShadersGetTheirColoursAtLoad) {
    EXPECT_FLOAT_EQ(uniform(lightShader, "globalAmbient", 3)[0], 0.1f);
    EXPECT_FLOAT_EQ(uniform(lightShader, "lightColor", 3)[1], 0.95f);
    EXPECT_FLOAT_EQ(uniform(bumpShader, "lightColor", 3)[2], 0.95f);
    EXPECT_FLOAT_EQ(uniform(parallaxShader, "globalAmbient", 3)[0], 0.3f);
    EXPECT_FLOAT_EQ(uniform(parallaxShader, "lightColor", 3)[0], 0.5f);
    EXPECT_FLOAT_EQ(uniform(refreshShader, "globalAmbient", 3)[0], 0.45f);
    EXPECT_FLOAT_EQ(uniform(refreshShader, "lightColor", 3)[0], 0.9f);
}

TEST_F(Shaders, ManagerWarnsOnUnpairedCallsAndSwitchesAnyway) {
    BoxCapture boxes;
    enableShader(TEXTURE_SHADER);
    EXPECT_EQ(currentShaderType, TEXTURE_SHADER);
    EXPECT_EQ(currentShader, &textureShader);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<GLuint>(program), textureShader.program());
    EXPECT_TRUE(boxes.texts().empty());

    // Enabling while another shader is still enabled shows exactly one warning box, but the switch
    // to the light shader still happens.
    enableShader(LIGHT_SHADER);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("Warning:Shader is not disable"), std::string::npos);
    EXPECT_EQ(currentShader, &lightShader);

    disableShader();
    EXPECT_EQ(currentShaderType, NO_SHADER);
    EXPECT_EQ(currentShader, nullptr);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(boxes.texts().size(), 1u);

    // A second disableShader with nothing enabled shows the other warning.
    disableShader();
    ASSERT_EQ(boxes.texts().size(), 2u);
    EXPECT_NE(boxes.texts()[1].find("Warning:Shader is not enable"), std::string::npos);

    // releaseShader is silent with and without a shader.
    releaseShader();
    enableShader(BLUR_SHADER);
    releaseShader();
    EXPECT_EQ(currentShaderType, NO_SHADER);
    EXPECT_EQ(boxes.texts().size(), 2u);
}

// Options 0, 1 and 2 pick the texture, light and bump shaders, and option 7 falls back to the
// texture shader.
TEST_F(Shaders, ModelShaderAndCompatibilityFollowTheEnabledShader) {
    BoxCapture boxes;
    struct Case {
        int option, type;
    } cases[] = {{0, TEXTURE_SHADER}, {1, LIGHT_SHADER}, {2, BUMP_SHADER}, {7, TEXTURE_SHADER}};
    for (const Case& c : cases) {
        enableModelShader(c.option);
        EXPECT_EQ(currentShaderType, c.type);
        disableShader();
    }
    // A bump-only material under the bump shader: switched to the shader without
    // a texture and back, as the model drawing does.
    enableModelShader(2);
    // Under the bump shader, a bump-only material is not compatible.
    EXPECT_FALSE(isShaderCompatible(BUMP_NO_TEXTURE_SHADER));
    // The type is remembered, then releaseShader is used in place of disableShader and the
    // original type is enabled again afterwards. This order switches shaders with no warning box,
    // which the final check confirms.
    int remembered = currentShaderType;
    releaseShader();
    enableShader(BUMP_NO_TEXTURE_SHADER);
    EXPECT_TRUE(isShaderCompatible(BUMP_NO_TEXTURE_SHADER));
    EXPECT_FALSE(isShaderCompatible(LIGHT_SHADER));
    releaseShader();
    enableShader(remembered);
    EXPECT_EQ(currentShader, &bumpShader);
    disableShader();
    // A bump-mapped textured material is drawn by the texture shader unlit.
    enableModelShader(0);
    // Under the texture shader, a bump material counts as compatible, but the untextured light
    // type does not.
    EXPECT_TRUE(isShaderCompatible(BUMP_SHADER));
    EXPECT_FALSE(isShaderCompatible(LIGHT_SHADER_NT));
    disableShader();
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(Shaders, ParametersWaitForUpdateParameters) {
    enableShader(TEXTURE_SHADER);
    textureShader.setModelViewProj(kIdentity);
    Shader::setDecal(1.0f);
    Shader::setDecalColor(0.25f, 0.5f, 0.75f, 1.0f);
    // The first updateParameters pushes the decal colour, so the blue channel reads 0.75.
    textureShader.updateParameters();
    EXPECT_FLOAT_EQ(uniform(textureShader, "color", 4)[2], 0.75f);

    Shader::setDecalColor(1.0f, 0.0f, 0.0f, 1.0f);
    const float shifted[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Setting a new matrix and decal colour changes nothing on the GL side until updateParameters
    // runs again.
    textureShader.setModelViewProj(shifted);
    EXPECT_FLOAT_EQ(uniform(textureShader, "color", 4)[2], 0.75f) << "pushed before updateParameters";
    // shifted has 0.5 at row-major index 3, which GL reports at column-major index 12 once it is
    // uploaded. Reading 0 there shows the matrix has not been sent yet.
    EXPECT_FLOAT_EQ(uniform(textureShader, "modelViewProj", 16)[12], 0.0f)
        << "pushed before updateParameters";
    textureShader.updateParameters();
    EXPECT_FLOAT_EQ(uniform(textureShader, "color", 4)[0], 1.0f);
    EXPECT_FLOAT_EQ(uniform(textureShader, "color", 4)[2], 0.0f);

    // Decal flag off: "color" is white whatever the decal colour.
    Shader::setDecal(0.0f);
    // With decal 0, the colour uniform is white even though the decal colour set above is red.
    textureShader.updateParameters();
    EXPECT_EQ(uniform(textureShader, "color", 4), (std::vector<float>{1, 1, 1, 1}));
    disableShader();
}

TEST_F(Shaders, UntexturedLightingTakesTheDecalColourOnEnable) {
    Shader::setDecalColor(0.0f, 1.0f, 0.0f, 1.0f);
    // No updateParameters call is made here: the untextured light shader takes the decal colour
    // during enableShader.
    enableShader(LIGHT_SHADER_NT);
    EXPECT_EQ(uniform(lightShaderNt, "color", 4), (std::vector<float>{0, 1, 0, 1}));
    disableShader();
    Shader::setDecalColor(1.0f, 0.0f, 1.0f, 1.0f);
    enableShader(LIGHT_SHADER_NT);
    EXPECT_EQ(uniform(lightShaderNt, "color", 4), (std::vector<float>{1, 0, 1, 1}));
    disableShader();
}

TEST_F(Shaders, MatricesArriveRowMajor) {
    // A quad over the left half, moved right by half the view through the
    // fourth column of a row-major matrix.
    enableShader(TEXTURE_SHADER);
    // The 0.5 in the first row's fourth entry adds 0.5·w to x, so the quad from x = -1 to 0 moves
    // to -0.5 to 0.5. That covers the pixel just right of the centre and leaves column 20 black.
    const float shifted[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    textureShader.setModelViewProj(shifted);
    textureShader.setTexture(0);
    textureShader.updateParameters();
    drawClipQuad(-1, -1, 0, 1);
    disableShader();
    EXPECT_EQ(readPixel(kFrameSize / 2 + 20, 128), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(readPixel(20, 128), (Rgba{0, 0, 0, 255}));
}

// The texel is multiplied by the decal colour: (200, 100, 50) times (0, 0, 1) gives (0, 0, 50).
// With decal 0 the texel comes through unchanged.
TEST_F(Shaders, TexturesAreTintedByTheDecalColour) {
    const unsigned char texel[4] = {200, 100, 50, 255};
    GLuint t = solidTexture(texel);
    struct Case {
        float decal;
        float color[4];
        Rgba expected;
    } cases[] = {
        {1.0f, {0, 0, 1, 1}, {0, 0, 50, 255}},
        {1.0f, {1, 1, 0, 1}, {200, 100, 0, 255}},
        {0.0f, {0, 0, 1, 1}, {200, 100, 50, 255}},
    };
    for (const Case& c : cases) {
        clearFrame(0, 0, 0);
        enableShader(TEXTURE_SHADER);
        Shader::setDecal(c.decal);
        Shader::setDecalColor(c.color);
        textureShader.setModelViewProj(kIdentity);
        textureShader.setTexture(t);
        textureShader.updateParameters();
        drawClipQuad();
        textureShader.disableTexture();
        disableShader();
        Rgba p = readPixel(128, 128);
        // A tolerance of 2 allows for rounding in the multiplication.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 2) << "channel " << i;
    }
    glDeleteTextures(1, &t);
}

TEST_F(Shaders, NoTextureDrawsThePlainColour) {
    // The selection ring is drawn right after a model disabled its texture.
    enableShader(TEXTURE_SHADER);
    Shader::setDecal(1.0f);
    Shader::setDecalColor(1, 1, 0, 1);
    textureShader.setModelViewProj(kIdentity);
    // Both halves must come out plain yellow: the left after disableTexture, the right after
    // setTexture(0).
    textureShader.disableTexture();
    textureShader.updateParameters();
    drawClipQuad(-1, -1, 0, 1);
    textureShader.setTexture(0);
    textureShader.updateParameters();
    drawClipQuad(0, -1, 1, 1);
    textureShader.disableTexture();
    disableShader();
    EXPECT_EQ(readPixel(60, 128), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(readPixel(200, 128), (Rgba{255, 255, 0, 255}));
    // Disabling leaves unit 0 unbound for the fixed pipeline.
    GLint bound = -1;
    // The check runs after disableTexture and disableShader.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// A lit floor quad in object space z = 0 seen from above; returns the centre pixel.
Rgba drawLitQuad(Shader& s, int type, const float light[4], const float values[13], unsigned texture = 0) {
    // Clears the frame, enables the given type, sets identity MVP, material, light, eye at z = 5
    // and texture, then draws one full-view quad and reads the centre pixel. The shader is
    // disabled before returning.
    clearFrame(0, 0, 0);
    enableShader(type);
    s.setModelViewProj(kIdentity);
    s.setMaterialValues(values);
    s.setLightPos(light);
    s.setEyePos(0, 0, 5, 1);
    s.setTexture(texture);
    s.updateParameters();
    glColor3f(0, 1, 0); // binormal channel: t grows along +y
    // The normal points along +z, towards the eye and towards the light placed above the quad.
    glNormal3f(0, 0, 1);
    drawClipQuad();
    s.disableTexture();
    disableShader();
    return readPixel(128, 128);
}

TEST_F(Shaders, LightingFollowsTheLight) {
    // In these 13 values, indices 6 to 8 are emission, 9 to 11 specular and 12 shininess, as the
    // material-values test shows. This material has no specular and no emission.
    const float matte[13] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    // above lights the quad face-on, below lights it from behind, and grazing comes in low from +x
    // at height 0.5.
    const float above[4] = {0, 0, 5, 1}, below[4] = {0, 0, -5, 1}, grazing[4] = {5, 0, 0.5f, 1};
    Shader::setDecal(1.0f);
    Shader::setDecalColor(1, 1, 1, 1);
    for (int type : {LIGHT_SHADER, LIGHT_SHADER_NT}) {
        Shader& s = *shaderOf(type);
        int lit = brightness(drawLitQuad(s, type, above, matte));
        int dark = brightness(drawLitQuad(s, type, below, matte));
        int side = brightness(drawLitQuad(s, type, grazing, matte));
        EXPECT_GT(lit, 600) << "type " << type;
        // The back-lit quad must be under a third of the front-lit brightness yet not black, since
        // the ambient light still reaches it.
        EXPECT_LT(dark, lit / 3) << "only ambient light, type " << type;
        EXPECT_GT(dark, 0) << "ambient light, type " << type;
        // Grazing light must be at least 200 below face-on light but still above the ambient-only
        // case.
        EXPECT_LT(side, lit - 200) << "type " << type;
        EXPECT_GT(side, dark) << "type " << type;
    }
}

TEST_F(Shaders, SpecularHighlightAddsLight) {
    const float light[4] = {0, 0, 3, 1};
    // dull and shiny differ only in specular, at indices 9 to 11.
    const float dull[13] = {0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0, 20};
    const float shiny[13] = {0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 1, 1, 1, 20};
    Shader::setDecal(1.0f);
    Shader::setDecalColor(0, 0, 1, 1);
    for (int type : {LIGHT_SHADER, BUMP_SHADER}) {
        Shader& s = *shaderOf(type);
        Rgba matte = drawLitQuad(s, type, light, dull);
        Rgba glossy = drawLitQuad(s, type, light, shiny);
        // With a blue decal and no specular, red stays 0. Red above 150 can come only from the
        // white highlight.
        EXPECT_EQ(matte[0], 0) << "a blue piece stays blue without highlight, type " << type;
        EXPECT_GT(glossy[0], 150) << "the highlight is white, type " << type;
        EXPECT_GT(glossy[2], matte[2]) << "type " << type;
    }
}

TEST_F(Shaders, MaterialValuesOfTheLightShaderKeepItsOwnHighlight) {
    // Every entry has its own value, so each uniform read can be traced back to one index.
    const float values[13] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.15f, 0.25f, 0.35f, 3};
    enableShader(LIGHT_SHADER);
    lightShader.setMaterialValues(values);
    lightShader.updateParameters();
    // The light shader keeps its own highlight: emission reads 0 and shininess reads 32 whatever
    // is passed in, while specular still comes from indices 9 to 11. The bump shader takes
    // emission, specular and shininess from the array.
    EXPECT_EQ(uniform(lightShader, "Ke", 3), (std::vector<float>{0, 0, 0}));
    EXPECT_FLOAT_EQ(uniform(lightShader, "shininess", 1)[0], 32.0f);
    EXPECT_FLOAT_EQ(uniform(lightShader, "Ks", 3)[2], 0.35f);
    disableShader();

    enableShader(BUMP_SHADER);
    bumpShader.setMaterialValues(values);
    bumpShader.updateParameters();
    EXPECT_FLOAT_EQ(uniform(bumpShader, "Ke", 3)[0], 0.7f);
    EXPECT_FLOAT_EQ(uniform(bumpShader, "Ks", 3)[0], 0.15f);
    EXPECT_FLOAT_EQ(uniform(bumpShader, "shininess", 1)[0], 3.0f);
    disableShader();
}

TEST_F(Shaders, SetMaterialPutsEmissionAndSpecularInTheirOwnParameters) {
    const float ambient[3] = {0.1f, 0.1f, 0.1f}, diffuse[3] = {0.2f, 0.2f, 0.2f};
    const float specular[3] = {0.3f, 0.3f, 0.3f}, emission[3] = {0.4f, 0.4f, 0.4f};
    // setMaterial sends each of its arguments to its own uniform on all four lit types, with
    // shininess 12 in every case.
    for (int type : {LIGHT_SHADER, LIGHT_SHADER_NT, BUMP_SHADER, BUMP_NO_TEXTURE_SHADER}) {
        Shader& s = *shaderOf(type);
        enableShader(type);
        s.setMaterial(ambient, diffuse, specular, emission, 12.0f);
        s.updateParameters();
        EXPECT_FLOAT_EQ(uniform(s, "Ka", 3)[0], 0.1f) << "type " << type;
        EXPECT_FLOAT_EQ(uniform(s, "Kd", 3)[0], 0.2f) << "type " << type;
        EXPECT_FLOAT_EQ(uniform(s, "Ks", 3)[0], 0.3f) << "type " << type;
        EXPECT_FLOAT_EQ(uniform(s, "Ke", 3)[0], 0.4f) << "type " << type;
        EXPECT_FLOAT_EQ(uniform(s, "shininess", 1)[0], 12.0f) << "type " << type;
        disableShader();
    }
}

TEST_F(Shaders, NormalMapsTiltTheLighting) {
    // Light low from +x: a normal map leaning towards +x is brighter than one
    // leaning away; a flat one lies in between.
    const float light[4] = {5, 0, 1, 1};
    // Only the diffuse entries are 1: no ambient, specular or emission, so brightness comes from
    // the normal alone.
    const float matte[13] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    const unsigned char towards[4] = {218, 128, 218, 255}, away[4] = {38, 128, 218, 255},
                        flat[4] = {128, 128, 255, 255};
    const unsigned char white[4] = {255, 255, 255, 255};
    GLuint normals[3] = {solidTexture(towards), solidTexture(flat), solidTexture(away)};
    GLuint colour = solidTexture(white);
    // Decal off makes the colour white, and the colour map is white too, so only the lighting
    // changes the result.
    Shader::setDecal(0.0f);
    for (int type : {BUMP_SHADER, BUMP_NO_TEXTURE_SHADER}) {
        int result[3];
        for (int i = 0; i < 3; ++i) {
            clearFrame(0, 0, 0);
            Shader& s = *shaderOf(type);
            enableShader(type);
            s.setModelViewProj(kIdentity);
            s.setMaterialValues(matte);
            s.setLightPos(light);
            s.setEyePos(0, 0, 5, 1);
            s.setTexture(colour);
            s.setBumpTexture(normals[i]);
            s.updateParameters();
            glColor3f(0, 1, 0);
            glNormal3f(0, 0, 1);
            drawClipQuad();
            s.disableTexture();
            s.disableBumpTexture();
            disableShader();
            result[i] = brightness(readPixel(128, 128));
        }
        // Each step, from towards to flat to away, must drop the brightness by more than 60.
        EXPECT_GT(result[0], result[1] + 60) << "type " << type;
        EXPECT_GT(result[1], result[2] + 60) << "type " << type;
    }
    glDeleteTextures(3, normals);
    glDeleteTextures(1, &colour);
}

// With a black colour map, the bump shader without a texture still lights brightly, while the
// textured bump shader multiplies by black and stays under 30.
TEST_F(Shaders, BumpWithoutTextureIgnoresTheColourMap) {
    const float light[4] = {0, 0, 5, 1};
    const float matte[13] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    const unsigned char black[4] = {0, 0, 0, 255};
    GLuint t = solidTexture(black);
    Shader::setDecal(0.0f);
    EXPECT_GT(brightness(drawLitQuad(bumpNoTextureShader, BUMP_NO_TEXTURE_SHADER, light, matte, t)), 600);
    EXPECT_LT(brightness(drawLitQuad(bumpShader, BUMP_SHADER, light, matte, t)), 30);
    glDeleteTextures(1, &t);
}

// The frame copied into a texture, as the screen pass does.
GLuint copyFrame() {
    // Copies a kFrameSize square from the frame's lower-left corner. Linear filtering blends
    // neighbouring texels when a shader samples between them.
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, kFrameSize, kFrameSize, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void drawWhite(float x0, float y0, float x1, float y1) {
    // White in the current colour, as drawn without any shader.
    glColor3f(1, 1, 1);
    drawClipQuad(x0, y0, x1, y1);
}

TEST_F(Shaders, BlurSoftensEdgesAndKeepsFlatAreas) {
    drawWhite(0, -1, 1, 1); // right half white
    GLuint frame = copyFrame();
    // The blue clear is fully covered by the full-view blur quad, so column 30 reads exactly
    // black.
    clearFrame(0, 0, 1);
    enableShader(BLUR_SHADER);
    blurShader.setModelViewProj(kIdentity);
    blurShader.setTexture(frame);
    blurShader.updateParameters();
    drawClipQuad();
    blurShader.disableTexture();
    disableShader();
    EXPECT_EQ(readPixel(30, 128), (Rgba{0, 0, 0, 255}));
    Rgba far = readPixel(220, 128);
    EXPECT_GE(far[0], 250);
    // x = 0 falls at column 128 by the same mapping as the bar noted below, so columns 127 and 128
    // sit on either side of the edge.
    Rgba darkSide = readPixel(127, 128), lightSide = readPixel(128, 128);
    EXPECT_GT(darkSide[0], 20) << "light bleeds across the edge";
    EXPECT_LT(darkSide[0], 200);
    EXPECT_LT(lightSide[0], 250) << "the edge is softened";
    EXPECT_GT(lightSide[0], darkSide[0]);
    glDeleteTextures(1, &frame);
}

TEST_F(Shaders, SpeedBlurStreaksOutwardsFromTheCentre) {
    drawWhite(0.75f, -1, 0.8f, 1); // a thin bright bar right of the centre
    GLuint frame = copyFrame();
    // Draws the copied frame through the speed shader at strength s over a black frame.
    auto pass = [&](float s) {
        clearFrame(0, 0, 0);
        enableShader(SPEED_SHADER);
        speedShader.setModelViewProj(kIdentity);
        speedShader.setTexture(frame);
        speedShader.setSpeed(s);
        speedShader.updateParameters();
        drawClipQuad();
        speedShader.disableTexture();
        disableShader();
    };
    // The bar covers pixels 224 to 229.
    pass(0.0f);
    EXPECT_EQ(readPixel(226, 128)[0], 255) << "no smear at speed 0";
    EXPECT_EQ(readPixel(240, 128)[0], 0);
    pass(0.2f);
    // At 0.2 light spreads to column 240, away from the centre, but not inwards to column 200, and
    // the bar itself dims.
    EXPECT_GT(readPixel(240, 128)[0], 10) << "streaked outwards, as when rushing forwards";
    EXPECT_EQ(readPixel(200, 128)[0], 0) << "not towards the centre";
    EXPECT_LT(readPixel(226, 128)[0], 255);
    glDeleteTextures(1, &frame);
}

// Two passes over a red frame. The first blends with (DST_COLOR, ZERO) and decal alpha 0, so it
// multiplies the screen. The second blends with (ONE, ONE) and alpha 1, so it adds. Red must end
// near half of 255, green near 128 and blue at 0.
TEST_F(Shaders, TransparencyBlendsOverTheScreenInTwoPasses) {
    const unsigned char halfGreen[4] = {0, 255, 0, 128};
    GLuint t = solidTexture(halfGreen);
    for (int type : {TRANSPARENCY_SHADER, COOLDOWN_SHADER}) {
        clearFrame(1, 0, 0);
        Shader& s = *shaderOf(type);
        enableShader(type);
        s.setAngle(0.0f);
        s.setTexture(t);
        s.setModelViewProj(kIdentity);
        Shader::setDecalColor(1, 1, 1, 0);
        Shader::setDecal(1);
        s.updateParameters();
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        drawClipQuad();
        glBlendFunc(GL_ONE, GL_ONE);
        Shader::setDecalColor(1, 1, 1, 1);
        s.updateParameters();
        drawClipQuad();
        glDisable(GL_BLEND);
        s.disableTexture();
        disableShader();
        Rgba p = readPixel(128, 128);
        EXPECT_NEAR(p[0], 127, 3) << "type " << type;
        EXPECT_NEAR(p[1], 128, 3) << "type " << type;
        EXPECT_EQ(p[2], 0) << "type " << type;
    }
    glDeleteTextures(1, &t);
}

TEST_F(Shaders, VideoFramesArriveBlueFirst) {
    // The bytes are uploaded as RGBA but read back with red and blue swapped: (10, 20, 200) draws
    // as (200, 20, 10).
    const unsigned char bgr[4] = {10, 20, 200, 255};
    GLuint t = solidTexture(bgr);
    enableShader(AVI_SHADER);
    aviShader.setModelViewProj(kIdentity);
    aviShader.setTexture(t);
    aviShader.updateParameters();
    drawClipQuad();
    aviShader.disableTexture();
    disableShader();
    Rgba p = readPixel(100, 100);
    EXPECT_NEAR(p[0], 200, 1);
    EXPECT_NEAR(p[1], 20, 1);
    EXPECT_NEAR(p[2], 10, 1);
    glDeleteTextures(1, &t);
}

TEST_F(Shaders, CooldownDimsItsSectorClockwiseFromTwelve) {
    const unsigned char white[4] = {255, 255, 255, 255};
    GLuint t = solidTexture(white);
    // Draws the white button quad through the cooldown shader with the given angle in degrees.
    auto draw = [&](float angle) {
        clearFrame(0, 0, 0);
        enableShader(COOLDOWN_SHADER);
        cooldownShader.setAngle(angle);
        cooldownShader.setTexture(t);
        cooldownShader.setModelViewProj(kIdentity);
        cooldownShader.updateParameters();
        // The button quad: texture v grows downwards on the screen.
        glBegin(GL_QUADS);
        // Texture v runs from 1 at the bottom to 0 at the top.
        glTexCoord2f(0, 1);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, 1);
        glTexCoord2f(0, 0);
        glVertex2f(-1, 1);
        glEnd();
        cooldownShader.disableTexture();
        disableShader();
    };
    // One point in each quadrant. glReadPixels counts rows from the bottom, so y = 190 is in the
    // upper half.
    const int upperRight[2] = {190, 190}, lowerRight[2] = {190, 66}, lowerLeft[2] = {66, 66},
              upperLeft[2] = {66, 190};
    auto at = [](const int* p) { return brightness(readPixel(p[0], p[1])); };
    // At 0 nothing is dimmed. At 90 only the upper-right quadrant is dimmed, at 270 three
    // quadrants are, and at 360 the upper-left one is as well.
    draw(0.0f);
    for (const int* p : {upperRight, lowerRight, lowerLeft, upperLeft})
        EXPECT_EQ(at(p), 765);
    draw(90.0f);
    EXPECT_LT(at(upperRight), 300);
    EXPECT_EQ(at(lowerRight), 765);
    EXPECT_EQ(at(lowerLeft), 765);
    draw(270.0f);
    EXPECT_LT(at(upperRight), 300);
    EXPECT_LT(at(lowerRight), 300);
    EXPECT_LT(at(lowerLeft), 300);
    EXPECT_EQ(at(upperLeft), 765);
    draw(360.0f);
    EXPECT_LT(at(upperLeft), 300);
    glDeleteTextures(1, &t);
}

// ---- failures ----

class ShaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/rcore-shaders-XXXXXX";
        dir_ = mkdtemp(pattern);
        setShaderDirectory(dir_ + "/");
    }
    void TearDown() override {
        // The default folder is restored for later tests. The files go first because rmdir only
        // removes an empty directory.
        setShaderDirectory("Data/shaders/");
        for (const std::string& f : files_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    void write(const std::string& name, const std::string& text) {
        // Overwrites the file if it exists. The path is recorded on every call so TearDown can
        // remove it.
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        files_.push_back(path);
    }
    std::string dir_;
    std::vector<std::string> files_;
};

// One source holds both stages, split by the VERTEX_PROGRAM and FRAGMENT_PROGRAM blocks, with
// main_vertex and main_fragment as entry names. It declares the three parameters the texture
// shader looks up.
const char* kGoodTexture = R"(
uniform mat4 modelViewProj;
uniform vec4 color;
uniform sampler2D texture;
varying vec2 uv;
#ifdef VERTEX_PROGRAM
void main_vertex() { gl_Position = modelViewProj * gl_Vertex; uv = gl_MultiTexCoord0.xy; }
#endif
#ifdef FRAGMENT_PROGRAM
void main_fragment() { gl_FragColor = texture2D(texture, uv) * color; }
#endif
)";

TEST_F(ShaderFiles, AGoodProgramLoadsFromTheChosenFolder) {
    BoxCapture boxes;
    ExitCapture exits;
    write("Texture.glsl", kGoodTexture);
    TextureShader s;
    // Loading from the chosen folder succeeds with no exit request and no message box.
    EXPECT_TRUE(s.load());
    EXPECT_TRUE(s.loaded());
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(ShaderFiles, FailuresShowTheSituationAndEndTheProgram) {
    struct Case {
        const char* what;
        std::string text; // empty: no file at all
        std::vector<std::string> expected;
    } cases[] = {
        {"missing file", "", {": creating vertex program from file: The file could not be read"}},
        {"syntax error",
         std::string(kGoodTexture) + "\nthis is not glsl;\n",
         {": creating vertex program from file: The compile returned an error.", "Texture.glsl"}},
        {"fragment error",
         "uniform mat4 modelViewProj;\n#ifdef VERTEX_PROGRAM\nvoid main_vertex() { gl_Position = "
         "modelViewProj * "
         "gl_Vertex; }\n#endif\n#ifdef FRAGMENT_PROGRAM\nvoid main_fragment() { gl_FragColor = "
         "undefinedThing; }\n#endif\n",
         {": creating fragment program from file: The compile returned an error."}},
        {"missing parameter",
         "uniform mat4 modelViewProj;\nuniform sampler2D texture;\nvarying vec2 uv;\n#ifdef "
         "VERTEX_PROGRAM\nvoid "
         "main_vertex() { gl_Position = modelViewProj * gl_Vertex; uv = gl_MultiTexCoord0.xy; "
         "}\n#endif\n#ifdef "
         "FRAGMENT_PROGRAM\nvoid main_fragment() { gl_FragColor = texture2D(texture, uv); }\n#endif\n",
         {": could not get color parameter: "}},
        {"parameter of another type",
         "uniform mat4 modelViewProj;\nuniform vec3 color;\nuniform sampler2D texture;\nvarying vec2 "
         "uv;\n#ifdef "
         "VERTEX_PROGRAM\nvoid main_vertex() { gl_Position = modelViewProj * gl_Vertex; uv = "
         "gl_MultiTexCoord0.xy; "
         "}\n#endif\n#ifdef FRAGMENT_PROGRAM\nvoid main_fragment() { gl_FragColor = texture2D(texture, uv) * "
         "vec4(color, 1.0); }\n#endif\n",
         {": could not get color parameter: The parameter has a different type"}},
        {"no entry point", "uniform mat4 modelViewProj;\n", {"The compile returned an error."}},
    };
    // An empty text removes the file, so the missing-file case really finds nothing. Otherwise the
    // same Texture.glsl is overwritten for each case.
    for (const Case& c : cases) {
        if (!c.text.empty())
            write("Texture.glsl", c.text);
        else
            std::remove((dir_ + "/Texture.glsl").c_str());
        // The captures are made fresh for each case, so the counts and texts belong to that case
        // alone.
        BoxCapture boxes;
        ExitCapture exits;
        TextureShader s;
        EXPECT_FALSE(s.load()) << c.what;
        EXPECT_FALSE(s.loaded()) << c.what;
        // Each failure asks for exactly one exit, with the dedicated status.
        EXPECT_EQ(exits.count(), 1) << c.what;
        // A program that cannot draw must not report success to whoever started it.
        EXPECT_EQ(exits.lastStatus(), shaderFailureExitStatus) << c.what;
        EXPECT_NE(exits.lastStatus(), 0) << c.what;
        // Each expected piece of text must appear in some captured message box.
        for (const std::string& e : c.expected)
            EXPECT_TRUE(boxes.contains(e)) << c.what << ": " << e;
    }
}

} // namespace
