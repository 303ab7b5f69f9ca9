// What other instances send over the bus: anything that decodes must encode
// back to the same bytes, and nothing may crash or read past the end.
#include "fuzzinput.h"

#include "server/busmessage.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    BusMessage m;
    std::string why;
    if (!BusMessage::decode(bytes, 65536, m, why))
        return 0;
    if (m.encode() != bytes)
        std::abort(); // accepted bytes the encoder does not write
    return 0;
}
