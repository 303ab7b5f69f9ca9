// Every payload decoder: the first byte picks the opcode, the rest is the
// payload. A payload that decodes is checked with the message's own validity
// test where it has one, and must encode back to the same bytes.
#include "fuzzinput.h"

#include "net/messages.h"

#include <cstring>
#include <type_traits>

namespace {

template <class M, class = void> struct HasValid : std::false_type {};
template <class M>
struct HasValid<M, std::void_t<decltype(std::declval<const M&>().valid())>> : std::true_type {};

template <class M> void check(const uint8_t* data, size_t size) {
    WorldPacket packet(M::opcode, size);
    packet.append(data, size);
    M message;
    if (!M::decode(packet, message))
        return;
    if constexpr (HasValid<M>::value)
        (void)message.valid();
    const WorldPacket again = message.encode();
    if (again.size() != size || (size > 0 && std::memcmp(again.contents(), data, size) != 0))
        std::abort(); // the decoder accepted bytes that the encoder does not write
}

using Checker = void (*)(const uint8_t*, size_t);
const Checker checkers[] = {
#define ZELVIK_FUZZ_CHECKER(op, type, payload) &check<type>,
    ZELVIK_MESSAGES(ZELVIK_FUZZ_CHECKER)
#undef ZELVIK_FUZZ_CHECKER
};
constexpr size_t checkerCount = sizeof(checkers) / sizeof(checkers[0]);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    checkers[data[0] % checkerCount](data + 1, size - 1);
    // Opcodes outside the table (the gap before the extensions, or past the
    // last) are refused without reading.
    const uint32_t gap = FIRST_EXTENSION_OPCODE - NUM_MSG_TYPES;
    WorldPacket unknown(data[0] < gap ? NUM_MSG_TYPES + data[0] : OPCODE_LIMIT + data[0], size - 1);
    unknown.append(data + 1, size - 1);
    if (isWellFormed(unknown))
        std::abort();
    return 0;
}
