// BMP, JPEG, GIF and icon files: decoding and the stretch to texture sides.
#include "fuzzinput.h"

#include "render/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // SDL keeps its error text in a buffer made on the first error of a thread:
    // made here, before the fuzzer starts counting leaks.
    static const bool ready = (decodePicture("/nonexistent.bmp", 4096), true);
    (void)ready;
    const std::string path = fuzz::writeFile("picture.img", data, size);
    std::string error;
    // Pictures up to the real limit take seconds to stretch under the
    // sanitizers; the header check is the same for any limit, so a small one
    // keeps the fuzzer fast. The limit itself has its unit tests.
    decodePicture(path.c_str(), 4096, &error, 512 * 512);
    return 0;
}
