// The game and menu scene folders build through the scene reader without a
// message, with the sun the match needs and every model placed.
#include <gtest/gtest.h>

#include <set>

#include "contenttest.h"
#include "render/model.h"
#include "render/picture.h"
#include "render/pngimage.h"
#include "render/tga.h"
#include "scene/light.h"
#include "scene/scene.h"

namespace {

std::set<std::string> loadedTextures;

// Stands in for the GL upload: the file must decode, as the real loader would need.
unsigned decodeOnly(const char* path, int mode) {
    std::string p = path;
    std::string e = p.substr(p.rfind('.') + 1);
    bool ok = e == "tga"   ? loadTGA(path).has_value()
              : e == "png" ? loadPNG(path).has_value()
                           : decodePicture(path, 4096).has_value();
    loadedTextures.insert(p);
    return ok ? 1000u + static_cast<unsigned>(loadedTextures.size()) : 0u;
}

class SceneFolders : public ::testing::Test {
protected:
    void SetUp() override {
        loadedTextures.clear();
        setSceneTextureLoader(decodeOnly);
    }
    void TearDown() override { setSceneTextureLoader(nullptr); }
};

} // namespace

TEST_F(SceneFolders, GameSceneHasSunSkyAndDecorationWithoutMessages) {
    LogCapture capture;
    Scene scene;
    scene.loadResources("game");
    scene.loadScene("game");
    EXPECT_EQ(capture.messages(), "");
    Light* sun = scene.findLight("sun");
    ASSERT_NE(sun, nullptr);
    // High above the table, so the walls and pieces are lit from above.
    EXPECT_GT(sun->position().z, 500.0f);
    // Root, the sky and the decoration.
    ASSERT_EQ(scene.nodes().size(), 3u);
    size_t placed = 0;
    for (size_t i = 1; i < scene.nodes().size(); ++i) {
        Obj* o = scene.nodes()[i]->object;
        ASSERT_NE(o, nullptr);
        for (const ModelForScene& m : o->models) {
            ASSERT_NE(m.model(), nullptr);
            EXPECT_FALSE(m.model()->empty());
            ++placed;
        }
    }
    EXPECT_GE(placed, 5u);
    // Every preloaded texture decoded and every preloaded model is whole.
    for (auto& entry : scene.textures())
        EXPECT_NE(entry.second, 0u) << entry.first;
    for (auto& entry : scene.models())
        EXPECT_FALSE(entry.second->empty()) << entry.first;
    // The match binds these by name from the scene's tables.
    for (const char* model : {"dib.fp5", "1.fp5", "2.fp5", "3.fp5", "4.fp5", "5.fp5", "column.fp5",
                              "cylinder.fp5", "mine.fp5", "sky.fp5"})
        EXPECT_EQ(scene.models().count(model), 1u) << model;
}

TEST_F(SceneFolders, MenuSceneResourcesLoadWithoutMessages) {
    LogCapture capture;
    Scene scene;
    scene.loadResources("menu");
    EXPECT_EQ(capture.messages(), "");
    EXPECT_FALSE(scene.textures().empty());
    for (auto& entry : scene.models())
        EXPECT_FALSE(entry.second->empty()) << entry.first;
}
