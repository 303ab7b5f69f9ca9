// The SNTP wire: a reply as the client reads it and a request as the responder
// answers it. The first eight bytes are the transmit time the client sent.
#include "fuzzinput.h"

#include "net/sntp/sntpwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    uint64_t sent = 0;
    for (int i = 0; i < 8; ++i)
        sent = (sent << 8) | data[i];
    data += 8;
    size -= 8;
    SntpReply reply;
    if (parseSntpReply(data, size, SntpTimestamp::fromRaw(sent), reply) == SntpReplyCheck::Ok)
        (void)sntpOffset(reply.originate, reply.receive, reply.transmit, SntpTimestamp::fromRaw(sent + 1));
    buildSntpReply(data, size, SntpTimestamp::fromRaw(sent), SntpTimestamp::fromRaw(sent + 1));
    return 0;
}
