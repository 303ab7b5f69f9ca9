/*
 * Follows a match as an onlooker through a one-way series of phases. `begin` resets everything and
 * queues an onlook request. `feed` cuts frames and `handle` checks each message against the phase.
 * The offer moves the watch to looking, the list to asked, the start to watching and the end to
 * ended. A refusal from any phase is final. `tick` adds pings and repeated list requests. Every
 * reply is appended to `out_` until the caller takes it.
 */
#include "livewatch.h"

#include <cctype>

#include "net/extensions.h"
#include "sim/fieldcatalog.h"

namespace {

// What the server may send a spectator: a watch log is at most 512 kicks a
// message, far below this.
constexpr uint32_t kMaxPayload = 1u << 20;
// In seconds of the clock the page passes to tick.
constexpr double kPingEvery = 2.0;
constexpr double kListEvery = 3.0;

// Compares names case-insensitively in the C locale; "Ann" and "aNN" match. Each char is cast to
// unsigned char because tolower is undefined for negative values.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Frames larger than kMaxPayload come back from the decoder as TooBig.
LiveWatch::LiveWatch(std::string dataDir) : data_(std::move(dataDir)), decoder_(kMaxPayload) {}

// Clears the previous watch so begin can be called again for another player.
void LiveWatch::begin(const std::string& name) {
    name_ = name;
    phase_ = Phase::offered;
    text_.clear();
    decoder_.reset();
    out_.clear();
    map_.reset();
    watched_.reset();
    send(CmsgOnlook().encode());
}

void LiveWatch::send(const WorldPacket& packet) {
    appendFrame(packet, out_);
}

// The first reason is kept, and a finished watch is never turned into a refusal.
void LiveWatch::refuse(const std::string& why) {
    if (phase_ == Phase::refused || phase_ == Phase::ended)
        return;
    phase_ = Phase::refused;
    text_ = why;
}

void LiveWatch::feed(const uint8_t* data, std::size_t n) {
    // Stops at once on refusal so that no later packet is handled. Any result other than a whole
    // packet means more bytes are needed, and the loop waits for the next feed.
    while (n > 0 && phase_ != Phase::refused) {
        const FrameDecoder::Result r = decoder_.feed(data, n);
        if (r == FrameDecoder::Result::TooBig || r == FrameDecoder::Result::TooSmall)
            return refuse("The server sent a frame this page cannot read");
        if (r != FrameDecoder::Result::Packet)
            break;
        // takePacket may give nothing; such a frame is skipped.
        if (std::unique_ptr<WorldPacket> p = decoder_.takePacket())
            handle(*p);
    }
}

void LiveWatch::tick(double now) {
    // Nothing is sent before the offer is answered or after a refusal; an ended watch keeps
    // pinging.
    if (phase_ == Phase::idle || phase_ == Phase::offered || phase_ == Phase::refused)
        return;
    // lastPing_ starts at -1e300, so the first tick pings at once.
    if (now - lastPing_ >= kPingEvery) {
        lastPing_ = now;
        PingRequest ping;
        send(CmsgPing(ping).encode());
    }
    if (phase_ == Phase::looking && now - lastList_ >= kListEvery) {
        lastList_ = now;
        send(CmsgMatches().encode());
    }
}

void LiveWatch::handle(WorldPacket& packet) {
    // Anything else a spectator may be sent (a pong, the clock of a match it
    // does not play) needs no answer here.
    switch (packet.getOpcode()) {
    case SMSG_AUTH_REFUSE: {
        SmsgAuthRefuse m;
        return refuse(SmsgAuthRefuse::decode(packet, m) ? m.reason : "The server refused this page");
    }
    case SMSG_EXTENSIONS: {
        SmsgExtensions m;
        // An offer is only taken once; a second offer, or one in another phase, ends the watch.
        if (phase_ != Phase::offered || !SmsgExtensions::decode(packet, m) || !m.valid())
            return refuse("The server's offer could not be read");
        return takeExtensions(m);
    }
    case SMSG_MATCHES: {
        SmsgMatches m;
        if (!SmsgMatches::decode(packet, m) || !m.valid())
            return refuse("The server's list of matches could not be read");
        return matches(m);
    }
    // A map is kept whatever the phase; it is used and cleared by the next watch start.
    case SMSG_MATCH_MAP: {
        SmsgMatchMap m;
        if (!SmsgMatchMap::decode(packet, m) || !m.valid())
            return refuse("The server named a field that cannot exist");
        map_ = m;
        return;
    }
    case SMSG_WATCH_START: {
        SmsgWatchStart m;
        if (phase_ != Phase::asked || !SmsgWatchStart::decode(packet, m) || !m.valid())
            return refuse("The start of the match could not be read");
        return watchStart(m);
    }
    case SMSG_WATCH_KICKS: {
        SmsgWatchKicks m;
        // Kicks, casts, mines and clocks that arrive before watching are dropped silently; once
        // watching, any the match rejects ends the watch.
        if (phase_ != Phase::watching)
            return;
        if (!SmsgWatchKicks::decode(packet, m) || !m.valid() || !watched_->addKicks(m.kicks))
            return refuse("The server sent kicks out of order");
        return;
    }
    case SMSG_CAST: {
        SmsgCast m;
        if (phase_ != Phase::watching)
            return;
        if (!SmsgCast::decode(packet, m) || !watched_->addCast(m))
            return refuse("The server sent a spell that cannot be cast");
        return;
    }
    case SMSG_MINE: {
        SmsgMine m;
        if (phase_ != Phase::watching)
            return;
        if (!SmsgMine::decode(packet, m) || !watched_->addMine(m))
            return refuse("The server sent a mine that cannot be laid");
        return;
    }
    case SMSG_WATCH_CLOCK: {
        SmsgWatchClock m;
        if (phase_ != Phase::watching)
            return;
        if (!SmsgWatchClock::decode(packet, m) || !watched_->setClock(m))
            return refuse("The server's clock went back");
        return;
    }
    case SMSG_WATCH_END: {
        // An end is read in every phase, because a refusal of the watch also arrives as an end.
        SmsgWatchEnd m;
        if (!SmsgWatchEnd::decode(packet, m) || !m.valid())
            return refuse("The end of the match could not be read");
        return watchEnd(m);
    }
    default:
        return;
    }
}

void LiveWatch::takeExtensions(const ExtensionList& offer) {
    ExtensionList take;
    bool spectate = false;
    // Only the four known extensions are taken, each with value 1. Watching itself must be among
    // them.
    for (const ExtensionEntry& e : offer.extensions) {
        const uint32_t bit = extensionBit(e.name);
        if (bit & (EXT_SPECTATE | EXT_SPELLS | EXT_MINES | EXT_MAPS))
            take.extensions.push_back(ExtensionEntry{e.name, 1});
        spectate = spectate || bit == EXT_SPECTATE;
    }
    // The reply is sent even when the watch is refused just after.
    send(CmsgExtensions(take).encode());
    if (!spectate)
        return refuse("This server offers no watching");
    phase_ = Phase::looking;
    // Sets the last list far in the past so that the tick below asks for the list at once;
    // tick(0.0) then records 0 as the last time.
    lastList_ = -1e300;
    tick(0.0);
}

void LiveWatch::matches(const RunningMatches& list) {
    if (phase_ != Phase::looking)
        return;
    // The first listed match where the player is host or guest is the one asked for.
    for (const RunningMatch& m : list.matches)
        if (sameName(m.hostName, name_) || sameName(m.guestName, name_)) {
            send(CmsgWatch(WatchRequest{m.id}).encode());
            phase_ = Phase::asked;
            return;
        }
    // The page only follows a match the server has listed, so a list
    // without it means the match ended (while a line was down, say).
    refuse(name_ + " is not playing a match on this server now");
}

// Without a map message both names are empty, so the default field and formation are loaded.
void LiveWatch::watchStart(const WatchStart& start) {
    std::string error;
    World w;
    const bool chosen = map_.has_value();
    if (!loadFieldAndFormation(data_, chosen ? map_->field : "", chosen ? map_->formation : "", w, error))
        return refuse(error);
    // As the server builds it: a chosen formation on its field's centre spot.
    if (chosen)
        centreOnField(w);
    map_.reset();
    // The kick-off is kept in the member, and the watched match is built from `kickOff_` rather
    // than the local copy.
    kickOff_ = w;
    MatchSetup setup = networkSetup();
    setup.magic = data_ + "/Magic/Magic.txt";
    watched_ = std::make_unique<WatchedMatch>(kickOff_, start, setup);
    if (!watched_->ok())
        return refuse("The physics engine could not be set up");
    phase_ = Phase::watching;
}

void LiveWatch::watchEnd(const WatchEnd& end) {
    if (end.reason == 0) {
        // A refusal of the watch; a match begun here stays to be looked at.
        return refuse(end.text);
    }
    // An end in any other phase, such as asked, is ignored.
    if (phase_ != Phase::watching)
        return;
    watched_->end(end);
    phase_ = Phase::ended;
}
