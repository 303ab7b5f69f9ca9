// textures.txt and models.txt of a scene folder: both read from the same input.
#include "scenefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareScenes();
    fuzz::writeFile("r/textures.txt", data, size);
    fuzz::writeFile("r/models.txt", data, size);
    Scene scene;
    scene.loadResources("r");
    return 0;
}
