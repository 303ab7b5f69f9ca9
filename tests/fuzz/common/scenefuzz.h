// Scene readers without OpenGL: models that load nothing, textures that are
// never made, scene folders under the fuzzer's work folder. Called once per
// process by the scene targets.
#pragma once

#include "fuzzinput.h"

#include "scene/scene.h"

namespace fuzz {
class EmptyModel : public Model {
public:
    bool load(const std::string&) override { return true; }
};

inline void prepareScenes() {
    static const bool ready = [] {
        quiet();
        setSceneTextureLoader([](const char*, int) -> unsigned { return 0; });
        setSceneModelLoader(
            [](const std::string&) -> std::unique_ptr<Model> { return std::make_unique<EmptyModel>(); });
        scenesFolder = workDir() + "/";
        return true;
    }();
    (void)ready;
}
} // namespace fuzz
