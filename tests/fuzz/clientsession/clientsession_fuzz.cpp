// The client session's handlers: the input is a stream of frames as the server
// would send them; every frame is queued on a session without a socket and the
// session handles its queue.
#include "fuzzinput.h"

#include "net/clientsession.h"
#include "net/framedecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzz::quiet(), true);
    (void)ready;
    ClientSession session(nullptr);
    FrameDecoder decoder(1 << 16);
    size_t left = size;
    while (left > 0) {
        const FrameDecoder::Result r = decoder.feed(data, left);
        if (r == FrameDecoder::Result::Packet) {
            session.QueuePacket(decoder.takePacket());
            if (!session.Update())
                break;
        } else if (r != FrameDecoder::Result::NeedMore) {
            break;
        }
    }
    return 0;
}
