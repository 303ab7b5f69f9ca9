// The web page's onlooker (tools/webcore/livewatch): the input is the
// server's stream in chunks of any cut. The first byte picks where it starts:
// odd, right after the start of a watched match (offer, list and start of a
// match of "ann" already fed), so that kicks, casts, mines, clocks and ends
// are reached at once; even, from the first byte. The match is moved on to
// what the server says is in after every chunk, as the page draws it.
#include "fuzzinput.h"

#include "livewatch.h"
#include "net/extensions.h"

#include <algorithm>

namespace {

std::vector<uint8_t> preamble() {
    std::vector<uint8_t> bytes;
    ExtensionList offer;
    for (const KnownExtension& e : knownExtensions)
        offer.extensions.push_back(ExtensionEntry{e.name, e.version});
    appendFrame(SmsgExtensions(offer).encode(), bytes);
    RunningMatches list;
    RunningMatch m;
    m.id = 7;
    m.hostName = "ann";
    m.guestName = "bob";
    list.matches.push_back(m);
    appendFrame(SmsgMatches(list).encode(), bytes);
    WatchStart start;
    start.matchId = 7;
    start.hostName = "ann";
    start.guestName = "bob";
    start.delay = 1.0;
    appendFrame(SmsgWatchStart(start).encode(), bytes);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::quiet(), true);
    static const std::vector<uint8_t> started = preamble();
    (void)ready;
    if (size == 0)
        return 0;
    LiveWatch live(ZELVIK_SOURCE_DIR "/Data");
    live.begin("ann");
    if (data[0] & 1)
        live.feed(started.data(), started.size());
    ++data;
    --size;
    // Chunks of 1 to 64 bytes, their lengths from the input itself.
    while (size > 0) {
        const std::size_t n = std::min<std::size_t>(size, 1 + data[0] % 64);
        live.feed(data, n);
        data += n;
        size -= n;
        live.tick(static_cast<double>(size));
        // The page never draws past a minute ahead of the start here: a fuzzed
        // clock may say a day.
        if (Match* m = live.match(); m && live.finalUpTo() > 0)
            m->advanceTo(std::min(live.finalUpTo(), 60.0));
        live.outgoing().clear();
    }
    return 0;
}
