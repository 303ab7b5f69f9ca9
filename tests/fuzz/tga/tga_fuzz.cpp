// TGA images, read as pictures and as masks.
#include "fuzzinput.h"

#include "render/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("image.tga", data, size);
    loadTGA(path.c_str());
    loadMaskTGA(path.c_str());
    return 0;
}
