// The computer players' tuning file.
#include "fuzzinput.h"

#include "sim/intellect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("default.intellect", data, size);
    IntellectTuning tuning;
    // Reads the written file into a fresh record; whether loading succeeded is not checked.
    loadIntellectTuning(path, tuning);
    return 0;
}
