// Arrangement files (.arr): the pieces, then a short run of the loaded world so
// that values the reader lets through meet the code that uses them.
#include "fuzzinput.h"

#include "sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("pieces.arr", data, size);
    World world;
    if (world.loadArrangement(path.c_str()))
        world.advanceAll(0.01f);
    return 0;
}
