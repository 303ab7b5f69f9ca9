// Ogg Vorbis files: opening, the whole decode and a wrapping block read.
#include "fuzzinput.h"

#include "audio/oggdecoder.h"
#include "base/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("sound.ogg", data, size);
    OggDecoder decoder;
    std::string reason;
    if (!decoder.open(path, reason))
        return 0;
    std::vector<char> whole;
    bool endOfFile = false;
    decoder.read(whole, limits::maxSoundBytes, false, endOfFile);
    std::vector<char> block(10024);
    decoder.read(block, block.size(), true, endOfFile);
    return 0;
}
