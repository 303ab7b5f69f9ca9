// WAV files: the structure check and the sample reader behind it.
#include "fuzzinput.h"

#include "audio/wavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeFile("sound.wav", data, size);
    PcmSound sound;
    std::string reason;
    decodeWav(path, sound, reason);
    return 0;
}
