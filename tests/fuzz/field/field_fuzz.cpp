// Field files (.form): width, height, points and walls.
#include "fuzzinput.h"

#include "sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("field.form", data, size);
    World world;
    world.loadForm(path.c_str());
    return 0;
}
