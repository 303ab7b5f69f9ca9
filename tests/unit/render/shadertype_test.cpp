/*
 * Checks the free shader-choice functions and the global shader instances: which shader a model's
 * light option picks, which material types each enabled shader accepts, which instance each type
 * number maps to, the lit shaders' starting colours, and that the cooldown shader keeps its angle.
 * The instances are globals shared by every test, so a test that changes one puts it back.
 */
#include "render/shader.h"

#include <gtest/gtest.h>

namespace {

TEST(ShaderChoice, ModelShaderByLightOptions) {
    EXPECT_EQ(modelShaderType(0), TEXTURE_SHADER);
    EXPECT_EQ(modelShaderType(1), LIGHT_SHADER);
    EXPECT_EQ(modelShaderType(2), BUMP_SHADER);
    // Options 0, 1 and 2 each pick their own shader; 3 and -1 show that any other value, above or
    // below, falls back to the texture shader.
    EXPECT_EQ(modelShaderType(3), TEXTURE_SHADER);
    EXPECT_EQ(modelShaderType(-1), TEXTURE_SHADER);
}

TEST(ShaderChoice, CompatibilityOfMaterialsWithTheEnabledShader) {
    // Rows: enabled shader; columns: material types 0 (lit, textured), 1 (lit,
    // untextured), 3 (bump, textured), 4 (bump, untextured).
    struct Row {
        int current;
        bool type0, type1, type3, type4;
    } rows[] = {
        {BUMP_SHADER, false, false, true, false},  {BUMP_NO_TEXTURE_SHADER, false, false, true, true},
        {LIGHT_SHADER, true, false, true, true},   {TEXTURE_SHADER, true, false, true, true},
        {LIGHT_SHADER_NT, true, true, true, true}, {TRANSPARENCY_SHADER, true, true, true, true},
        {NO_SHADER, true, true, true, true},
    };
    // Each enabled shader is checked against all four material types; streaming r.current names
    // the row that failed.
    for (const Row& r : rows) {
        EXPECT_EQ(isShaderCompatibleWith(r.current, 0), r.type0) << "enabled " << r.current;
        EXPECT_EQ(isShaderCompatibleWith(r.current, 1), r.type1) << "enabled " << r.current;
        EXPECT_EQ(isShaderCompatibleWith(r.current, 3), r.type3) << "enabled " << r.current;
        EXPECT_EQ(isShaderCompatibleWith(r.current, 4), r.type4) << "enabled " << r.current;
    }
}

TEST(ShaderChoice, InstancesByType) {
    EXPECT_EQ(shaderOf(LIGHT_SHADER), &lightShader);
    EXPECT_EQ(shaderOf(LIGHT_SHADER_NT), &lightShaderNt);
    EXPECT_EQ(shaderOf(BUMP_NO_TEXTURE_SHADER), &bumpNoTextureShader);
    EXPECT_EQ(shaderOf(COOLDOWN_SHADER), &cooldownShader);
    EXPECT_EQ(shaderOf(NO_SHADER), nullptr);
    // 13 and -1 lie outside the known types and must give null rather than some instance.
    EXPECT_EQ(shaderOf(13), nullptr);
    EXPECT_EQ(shaderOf(-1), nullptr);
}

TEST(ShaderChoice, LitShadersStartWithTheirOwnColours) {
    EXPECT_FLOAT_EQ(lightShader.globalAmbient[0], 0.1f);
    EXPECT_FLOAT_EQ(lightShader.lightColor[0], 0.95f);
    EXPECT_FLOAT_EQ(parallaxShader.globalAmbient[1], 0.3f);
    EXPECT_FLOAT_EQ(parallaxShader.lightColor[1], 0.5f);
    EXPECT_FLOAT_EQ(refreshShader.globalAmbient[2], 0.45f);
    EXPECT_FLOAT_EQ(refreshShader.lightColor[2], 0.9f);
}

TEST(ShaderChoice, CooldownKeepsTheAngleItWasGiven) {
    cooldownShader.setAngle(135.0f);
    EXPECT_FLOAT_EQ(cooldownShader.angle(), 135.0f);
    Shader* base = &textureShader;
    base->setAngle(50.0f); // does nothing elsewhere, and must not crash
    // cooldownShader is a global, so its angle goes back to 0 for later tests.
    cooldownShader.setAngle(0.0f);
}

} // namespace
