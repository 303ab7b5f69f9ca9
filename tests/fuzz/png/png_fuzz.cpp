// PNG images through libpng.
#include "fuzzinput.h"

#include "render/pngimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("image.png", data, size);
    // Whatever loadPNG returns is dropped; only how the decode runs matters.
    loadPNG(path.c_str());
    return 0;
}
