// scene.txt: the scene description reader, with models and textures that need
// no OpenGL.
#include "fuzzinput.h"

#include "scene/scene.h"

namespace {
class EmptyModel : public Model {
public:
    bool load(const std::string&) override { return true; }
};
std::unique_ptr<Model> emptyModel(const std::string&) { return std::make_unique<EmptyModel>(); }
unsigned noTexture(const char*, int) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzz::quiet();
        setSceneTextureLoader(noTexture);
        setSceneModelLoader(emptyModel);
        scenesFolder = fuzz::workDir() + "/";
        return true;
    }();
    (void)ready;
    fuzz::writeFile("s/scene.txt", data, size);
    Scene scene;
    scene.loadScene("s");
    return 0;
}
