// The client session's handlers and the network play behind them: the input is
// a stream of frames as the server would send them; every frame is queued on a
// session without a socket (what it sends goes nowhere) and handled by the
// lobby and match logic the game and the bot run on. Between frames the play
// asks to watch a match and for a record (refused until the extensions are
// taken up), so that the spectating and record handlers are reached too.
#include "fuzzinput.h"

#include "net/clientsession.h"
#include "net/framedecoder.h"
#include "play/clientplay.h"
#include "play/playlistener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::quiet(), true);
    (void)ready;
    ClientSession session(nullptr);
    PlayListener listener;
    ClientPlay::Options options;
    options.form = ZELVIK_SOURCE_DIR "/Data/playgrounds/default.form";
    options.arrangement = ZELVIK_SOURCE_DIR "/Data/arrangements/default.arr";
    options.queryTime = false;
    ClientPlay play(&session, listener, options);
    session.setHandler(&play);
    FrameDecoder decoder(1 << 16);
    size_t left = size;
    while (left > 0) {
        const FrameDecoder::Result r = decoder.feed(data, left);
        if (r == FrameDecoder::Result::Packet) {
            session.queuePacket(decoder.takePacket());
            if (!session.update())
                break;
            if (!play.watched())
                play.sendWatch(1);
            play.sendRecordRequest();
        } else if (r != FrameDecoder::Result::NeedMore) {
            break;
        }
    }
    return 0;
}
