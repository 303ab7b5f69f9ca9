// scene.txt: the scene description reader, with models and textures that need
// no OpenGL.
#include "scenefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareScenes();
    fuzz::writeFile("s/scene.txt", data, size);
    Scene scene;
    scene.loadScene("s");
    return 0;
}
