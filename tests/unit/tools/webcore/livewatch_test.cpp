// The page's onlooker against a server played by hand: what it asks for, and
// that it ends (refused, with a reason) instead of asking forever.
#include "livewatch.h"
#include "net/extensions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<uint8_t> frame(const WorldPacket& p) {
    std::vector<uint8_t> bytes;
    appendFrame(p, bytes);
    return bytes;
}

// The opcodes in what the onlooker wrote since the last call.
std::vector<uint32_t> sent(LiveWatch& live) {
    // Decodes everything the onlooker has written, with a frame limit of 1 << 16, and stops at the
    // first feed that does not give a whole packet. Clearing outgoing afterwards makes the next
    // call see only what was written since.
    std::vector<uint32_t> opcodes;
    FrameDecoder decoder(1 << 16);
    const uint8_t* data = live.outgoing().data();
    std::size_t n = live.outgoing().size();
    while (n > 0 && decoder.feed(data, n) == FrameDecoder::Result::Packet)
        opcodes.push_back(decoder.takePacket()->getOpcode());
    live.outgoing().clear();
    return opcodes;
}

void feed(LiveWatch& live, const WorldPacket& p) {
    const std::vector<uint8_t> bytes = frame(p);
    live.feed(bytes.data(), bytes.size());
}

// An offer of every extension in knownExtensions, each at its listed version.
ExtensionList fullOffer() {
    ExtensionList offer;
    for (const KnownExtension& e : knownExtensions)
        offer.extensions.push_back(ExtensionEntry{e.name, e.version});
    return offer;
}

// One running match with id 7; the other fields keep their defaults.
RunningMatches listOf(const std::string& host, const std::string& guest) {
    RunningMatches list;
    RunningMatch m;
    m.id = 7;
    m.hostName = host;
    m.guestName = guest;
    list.matches.push_back(m);
    return list;
}

TEST(LiveWatch, AsksForThePlayersMatchOrEndsWhenTheListLacksIt) {
    struct Case {
        const char* what;
        RunningMatches list;
        LiveWatch::Phase phase;
        const char* text;
    };
    // "Ann" as host still counts as the player "ann", so names match regardless of case. A list
    // without the player, or an empty one, ends in refused with the same text.
    const Case cases[] = {
        {"the player hosts", listOf("Ann", "bob"), LiveWatch::Phase::asked, ""},
        {"the player is the guest", listOf("bob", "ann"), LiveWatch::Phase::asked, ""},
        // After a cut line the match may have ended meanwhile.
        {"the match is over", listOf("bob", "cid"), LiveWatch::Phase::refused,
         "ann is not playing a match on this server now"},
        {"nothing runs", RunningMatches{}, LiveWatch::Phase::refused,
         "ann is not playing a match on this server now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveWatch live(ZELVIK_SOURCE_DIR "/Data");
        // The order under test: begin sends only CMSG_ONLOOK; the offer moves the phase to looking
        // and asks for the matches; the list then decides.
        live.begin("ann");
        EXPECT_EQ(sent(live), std::vector<uint32_t>{CMSG_ONLOOK});
        feed(live, SmsgExtensions(fullOffer()).encode());
        EXPECT_EQ(live.phase(), LiveWatch::Phase::looking);
        const std::vector<uint32_t> asked = sent(live);
        EXPECT_NE(std::find(asked.begin(), asked.end(), CMSG_MATCHES), asked.end());
        feed(live, SmsgMatches(c.list).encode());
        EXPECT_EQ(live.phase(), c.phase);
        EXPECT_EQ(live.text(), c.text);
        const std::vector<uint32_t> after = sent(live);
        // A found match brings exactly one CMSG_WATCH; a refusal sends nothing more.
        EXPECT_EQ(after.size(), c.phase == LiveWatch::Phase::asked ? 1u : 0u);
        if (!after.empty()) {
            EXPECT_EQ(after[0], CMSG_WATCH);
        }
    }
}

TEST(LiveWatch, EndsOnAnOfferWithoutWatchingOrABrokenStream) {
    LiveWatch noWatching(ZELVIK_SOURCE_DIR "/Data");
    noWatching.begin("ann");
    // An empty offer lacks the watching extension, so the onlooker gives up at once.
    feed(noWatching, SmsgExtensions(ExtensionList{}).encode());
    EXPECT_EQ(noWatching.phase(), LiveWatch::Phase::refused);
    EXPECT_EQ(noWatching.text(), "This server offers no watching");

    LiveWatch broken(ZELVIK_SOURCE_DIR "/Data");
    broken.begin("ann");
    // Raw bytes that are not a readable frame also end the watch, before any offer.
    const uint8_t tooSmall[8] = {0, 0, 0, 2, 0, 0, 0, 1};
    broken.feed(tooSmall, sizeof tooSmall);
    EXPECT_EQ(broken.phase(), LiveWatch::Phase::refused);
    EXPECT_EQ(broken.text(), "The server sent a frame this page cannot read");
}

} // namespace
