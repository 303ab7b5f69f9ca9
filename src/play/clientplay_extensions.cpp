// ClientPlay: the extensions taken up on a connection (docs/protocol.md),
// the match clock and the reason of an end.
#include "play/clientplay.h"

#include <algorithm>

#include "base/log.h"
#include "net/extensions.h"

void ClientPlay::handle(const SmsgExtensions& m) {
    if (offerSeen_) {
        refuse("SMSG_EXTENSIONS", "a second offer on one connection");
        return;
    }
    offerSeen_ = true;
    if (!m.valid()) {
        refuse("SMSG_EXTENSIONS", "a malformed offer; no extension taken up");
        return;
    }
    if (!options_.extensions)
        return;
    // What both sides know, at the version this build speaks (the server
    // accepts any version up to the one it offers).
    CmsgExtensions take;
    uint32_t bits = 0;
    for (const ExtensionEntry& e : m.extensions)
        for (const KnownExtension& k : knownExtensions)
            if (e.name == k.name && e.version >= k.version) {
                take.extensions.push_back(ExtensionEntry{k.name, k.version});
                bits |= k.bit;
            }
    using_ = bits;
    send(take.encode());
    // Straight into the room asked for: the server gave one at login.
    if ((using_ & EXT_ROOMS) && !options_.room.empty())
        send(CmsgRoomChange(RoomName{options_.room}).encode());
    // A new connection (after a drop) knows no choice yet.
    if ((using_ & EXT_MAPS) && maps_.choice) {
        maps_.asked.push_back(*maps_.choice);
        send(CmsgMapChoice(*maps_.choice).encode());
    }
}

void ClientPlay::handle(const SmsgMatchClock& m) {
    if (!(using_ & EXT_MATCH_CLOCK)) {
        refuse("SMSG_MATCH_CLOCK", "the match clock was not taken up");
        return;
    }
    if (phase_ != Phase::playing || !m.valid()) {
        refuse("SMSG_MATCH_CLOCK", "no match is running, or a bad time");
        return;
    }
    if (!traffic_.finalUpTo || m.time > *traffic_.finalUpTo)
        traffic_.finalUpTo = m.time;
    // No kick before it can come: the history before it is let go, but for
    // what an own kick not yet stamped may still have to take back.
    if (traffic_.sim) {
        double keep = *traffic_.finalUpTo;
        for (const MatchTraffic::Predicted& p : traffic_.predicted)
            keep = std::min(keep, p.sentAt);
        traffic_.sim->commitUpTo(keep);
    }
    listener_.onMatchClock(*traffic_.finalUpTo);
}

void ClientPlay::handle(const SmsgEndReason& m) {
    if (!(using_ & EXT_END_REASON) || !m.valid()) {
        refuse("SMSG_END_REASON", "not taken up, or no such reason or side");
        return;
    }
    // Read by the SMSG_END that follows.
    traffic_.endReason = m;
}
