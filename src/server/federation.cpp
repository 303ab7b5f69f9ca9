/*
 * Carries matches between instances over the bus, in three maps. guests_ holds other instances'
 * players seated here, each with a GuestLink whose sends go back over the bus. away_ holds ours
 * whose match runs elsewhere, filled in from the packets passing through. contacted_ records, for
 * each of ours, the instances its invitations went to. An invitation goes out from inviteElsewhere
 * and becomes a guest in onInvite on the invited player's instance. Replies come back through
 * GuestLink::send to onDeliver, and our player's match messages go out through forwards() to
 * onForward. tick, busLost and instanceGone end what a lost bus or peer leaves behind, and alive_
 * keeps late bus callbacks from reaching a destroyed object.
 */
#include "server/federation.h"

#include "net/extensions.h"
#include "net/messages.h"
#include "net/opcodes.h"
#include "server/names.h"
#include "server/serverlog.h"
#include "server/session.h"

#include <algorithm>

// A guest player's connection is the bus to its own instance.
class Federation::GuestLink : public PlayerLink {
public:
    // address_ is what peerAddress() reports for this player, so log lines name the instance the
    // guest came from.
    GuestLink(Federation& f, uint32_t id, std::string origin)
        : f_(f), id_(id), origin_(std::move(origin)), address_("instance " + origin_) {}
    // Each packet the guest's session sends becomes a deliver message to the origin instance,
    // whose onDeliver hands it to the real connection; a packet with no bytes travels as its
    // opcode alone.
    void send(const WorldPacket& packet) override {
        BusMessage m;
        m.kind = BusMessage::Kind::deliver;
        m.player = id_;
        m.opcode = packet.getOpcode();
        if (packet.size())
            m.payload.assign(packet.contents(), packet.contents() + packet.size());
        f_.send(origin_, m);
    }
    // The origin is told first so it closes the real connection; the closing flag is read later by
    // tick, which removes the guest and sends unbind, and by onForward, which then drops further
    // messages for it.
    void close(const std::string& why) override {
        BusMessage m;
        m.kind = BusMessage::Kind::close;
        m.player = id_;
        m.why = why;
        f_.send(origin_, m);
        // Not now: the session may be in the middle of the message that led here.
        auto it = f_.guests_.find(id_);
        if (it != f_.guests_.end())
            it->second.closing = true;
    }
    const std::string& peerAddress() const override { return address_; }

private:
    Federation& f_;
    uint32_t id_;
    std::string origin_, address_;
};

namespace {

// Rebuilds a packet from a bus message's opcode and payload, the reverse of what GuestLink::send
// and forwardOf pack.
WorldPacket packetOf(const BusMessage& m) {
    WorldPacket p(m.opcode, m.payload.size());
    if (!m.payload.empty())
        p.append(m.payload.data(), m.payload.size());
    return p;
}

} // namespace

// The lobby's invitations to names not online here, and every bus message and loss, are routed
// into this object; the destructor unhooks all three callbacks.
Federation::Federation(Bus& bus, ServerContext& context, ResultStore& results)
    : bus_(bus), ctx_(context), results_(results) {
    ctx_.lobby.onNameElsewhere = [this](uint32_t id, const std::string& name) {
        return inviteElsewhere(id, name);
    };
    bus_.onMessage = [this](const std::string& bytes) { received(bytes); };
    bus_.onLost = [this] { busLost(); };
}

// Clearing the flag makes any locate or listening answer that arrives after destruction return at
// once, because those callbacks check it before touching this.
Federation::~Federation() {
    *alive_ = false;
    bus_.onMessage = nullptr;
    bus_.onLost = nullptr;
    ctx_.lobby.onNameElsewhere = nullptr;
}

// Receivers compare m.origin with a guest's origin or an away instance, so every outgoing message
// must pass through here to be stamped.
void Federation::send(const std::string& instance, BusMessage& m) {
    m.origin = bus_.instance();
    bus_.send(instance, m.encode());
}

// Always returns true: the answer arrives later in the callback, which rechecks that this object
// and the player still exist, then reports an unreachable bus or a name not found (empty answer,
// or this instance itself) to the player.
bool Federation::inviteElsewhere(uint32_t id, const std::string& name) {
    std::weak_ptr<bool> alive = alive_;
    bus_.locate(nameKey(name), [this, alive, id, name](bool answered, const std::string& where) {
        if (alive.expired() || !*alive.lock() || !ctx_.lobby.has(id))
            return;
        if (!answered)
            return ctx_.lobby.tell(id, "The server cannot reach " + name + " now; try again later");
        if (where.empty() || where == bus_.instance())
            return ctx_.lobby.tell(id, "No player named " + name + " is online");
        // The player took up something else while the lookup ran; nothing is sent and nothing is
        // told.
        if (ctx_.lobby.busy(id))
            return;
        // What the other instance needs to seat the inviter there.
        BusMessage m;
        m.kind = BusMessage::Kind::invite;
        m.player = id;
        if (!ctx_.lobby.describe(id, m.account, m.extensions, m.room))
            return;
        m.target = name;
        // Recorded so that a later CMSG_CANCEL in forwards() and the gone notice in left() reach
        // this instance too.
        contacted_[id].insert(where);
        send(where, m);
    });
    return true;
}

namespace {
BusMessage forwardOf(uint32_t id, const WorldPacket& packet) {
    BusMessage m;
    m.kind = BusMessage::Kind::forward;
    m.player = id;
    m.opcode = packet.getOpcode();
    if (packet.size())
        m.payload.assign(packet.contents(), packet.contents() + packet.size());
    return m;
}
} // namespace

// Returns false for a player not away, so the local lobby handles the packet. A CMSG_CANCEL from
// such a player is also copied to every contacted instance, yet still returns false so local
// invitations are withdrawn as well.
bool Federation::forwards(uint32_t id, const WorldPacket& packet) {
    // Every message of every player comes here: decide before copying anything.
    const uint32_t op = packet.getOpcode();
    auto away = away_.find(id);
    if (away == away_.end()) {
        // Withdrawing: the invitations waiting on other instances go too.
        if (op == CMSG_CANCEL)
            if (auto contacted = contacted_.find(id); contacted != contacted_.end()) {
                BusMessage m = forwardOf(id, packet);
                for (const std::string& instance : contacted->second)
                    send(instance, m);
            }
        return false;
    }
    // An away player's other messages stay with this instance's own handling.
    if (!isMatchMessage(op))
        return false;
    BusMessage m = forwardOf(id, packet);
    ++relayed_;
    send(away->second.instance, m);
    return true;
}

// The instances told are the union of those contacted and the one the player is away at; the set
// sends one gone each even when they overlap. Both maps are then cleared for the id.
void Federation::left(uint32_t id, bool exited) {
    std::set<std::string> told;
    if (auto it = contacted_.find(id); it != contacted_.end())
        told = it->second;
    if (auto it = away_.find(id); it != away_.end())
        told.insert(it->second.instance);
    BusMessage m;
    m.kind = BusMessage::Kind::gone;
    m.player = id;
    m.exited = exited;
    for (const std::string& instance : told)
        send(instance, m);
    contacted_.erase(id);
    away_.erase(id);
}

void Federation::received(const std::string& bytes) {
    BusMessage m;
    std::string why;
    // Messages larger than config.maxPayload or malformed are counted in dropped_ and logged,
    // never acted on.
    if (!BusMessage::decode(bytes, ctx_.config.maxPayload, m, why)) {
        ++dropped_;
        serverLog("bus: dropped a message of %zu bytes that does not decode: %s", bytes.size(), why.c_str());
        return;
    }
    switch (m.kind) {
    case BusMessage::Kind::invite:
        return onInvite(m);
    case BusMessage::Kind::deliver:
        return onDeliver(m);
    case BusMessage::Kind::forward:
        return onForward(m);
    case BusMessage::Kind::gone: {
        auto it = guests_.find(m.player);
        // A gone from any instance other than the guest's origin is ignored; false because the
        // origin already knows.
        if (it != guests_.end() && it->second.origin == m.origin) {
            serverLog("player %u left instance %s", m.player, m.origin.c_str());
            removeGuest(m.player, false);
        }
        return;
    }
    // The other instance no longer holds our player: it leaves that instance's contacted entry,
    // and if it was away there the lobby is told it is free here again.
    case BusMessage::Kind::unbind: {
        if (auto it = contacted_.find(m.player); it != contacted_.end()) {
            it->second.erase(m.origin);
            if (it->second.empty())
                contacted_.erase(it);
        }
        auto it = away_.find(m.player);
        if (it != away_.end() && it->second.instance == m.origin) {
            away_.erase(it);
            ctx_.lobby.setElsewhere(m.player, false);
        }
        return;
    }
    case BusMessage::Kind::close: {
        // Only our own connected players are closed this way; a guest seated here (isRemote) or an
        // unknown id is left alone.
        if (ctx_.lobby.isRemote(m.player) || !ctx_.lobby.has(m.player))
            return;
        PlayerLink* link = ctx_.lobby.linkOf(m.player);
        serverLog("instance %s closes player %u: %s", m.origin.c_str(), m.player, m.why.c_str());
        if (link)
            link->close(m.why);
        return;
    }
    }
}

// A player id already seated as a guest from another origin is ignored, so the first origin keeps
// it. A repeated invite from the same origin skips set-up and only invites again by name.
void Federation::onInvite(const BusMessage& m) {
    auto it = guests_.find(m.player);
    if (it != guests_.end() && it->second.origin != m.origin)
        return;
    if (it == guests_.end()) {
        // Answering with unbind makes the origin drop its contacted and away state for the player.
        if (ctx_.lobby.has(m.player)) {
            // Logged in here too: the other instance's hold lapsed. It goes there.
            BusMessage gone;
            gone.kind = BusMessage::Kind::unbind;
            gone.player = m.player;
            return send(m.origin, gone);
        }
        Guest g;
        g.origin = m.origin;
        g.link = std::make_unique<GuestLink>(*this, m.player, m.origin);
        // Resumption and handover need the line to this instance: a guest has
        // neither, so its drop ends the match at once.
        const uint32_t extensions = m.extensions & ~(EXT_RESUME | EXT_HANDOVER);
        // When the lobby refuses the guest nothing is kept and no reply goes back.
        if (!ctx_.lobby.joinRemote(*g.link, m.account, extensions, m.room))
            return;
        g.session = std::make_shared<ServerSession>(ctx_, *g.link);
        g.session->adoptGuest(m.account, extensions);
        // Moving g moves only the unique_ptr, so the GuestLink that joinRemote and the session
        // hold by reference keeps its address.
        it = guests_.emplace(m.player, std::move(g)).first;
        serverLog("player %s (%u) of instance %s invites %s here", m.account.name.c_str(), m.player,
                  m.origin.c_str(), m.target.c_str());
    }
    ctx_.lobby.inviteByName(m.player, m.target);
}

void Federation::onDeliver(const BusMessage& m) {
    // The link is null when the player has left or is itself a guest here; either way the runner
    // is told the player exited.
    PlayerLink* link = ctx_.lobby.isRemote(m.player) ? nullptr : ctx_.lobby.linkOf(m.player);
    if (!link) {
        // Not ours (any more): the sender's guest has nobody to play for.
        BusMessage gone;
        gone.kind = BusMessage::Kind::gone;
        gone.player = m.player;
        gone.exited = true;
        return send(m.origin, gone);
    }
    WorldPacket packet = packetOf(m);
    auto away = away_.find(m.player);
    if (m.opcode == SMSG_ACCEPTED) {
        SmsgAccepted decoded;
        if (!SmsgAccepted::decode(packet, decoded))
            return;
        packet = packetOf(m);
        // When the lobby reports the player busy, the acceptance is not passed on and the runner
        // is told the player is gone.
        if (ctx_.lobby.busy(m.player)) {
            // It took up another match first: this one is off there.
            BusMessage gone;
            gone.kind = BusMessage::Kind::gone;
            gone.player = m.player;
            return send(m.origin, gone);
        }
        Away& w = away_[m.player];
        w = Away();
        w.instance = m.origin;
        // hostFlag 1 means our player hosts: with hostFlag 1 and opponentId 42 the match is
        // recorded as host ours, guest 42; with 0 the roles swap.
        const bool hosts = decoded.hostFlag == 1;
        w.host = hosts ? m.player : decoded.opponentId;
        w.guest = hosts ? decoded.opponentId : m.player;
        ctx_.lobby.setElsewhere(m.player, true);
        // Its invitations waiting on other instances are withdrawn.
        BusMessage gone;
        gone.kind = BusMessage::Kind::gone;
        gone.player = m.player;
        if (auto c = contacted_.find(m.player); c != contacted_.end()) {
            for (const std::string& instance : c->second)
                if (instance != m.origin)
                    send(instance, gone);
            // Only the runner stays contacted, so left() later tells just that instance.
            c->second = {m.origin};
        }
        serverLog("player %u plays on instance %s", m.player, m.origin.c_str());
    } else if (away != away_.end() && away->second.instance == m.origin) {
        Away& w = away->second;
        if (m.opcode == SMSG_START) {
            SmsgStart s;
            if (SmsgStart::decode(packet, s))
                w.startMs = s.startMs;
        } else if (m.opcode == SMSG_GOAL) {
            SmsgGoal g;
            if (SmsgGoal::decode(packet, g) && g.present) {
                w.hostScore = g.hostScore;
                w.guestScore = g.guestScore;
            }
        } else if (m.opcode == SMSG_KICK) {
            SmsgKick k;
            if (SmsgKick::decode(packet, k))
                w.kicked[isOwnPiece(1, k.index) ? 0 : 1] = true;
        } else if (m.opcode == SMSG_END) {
            // With startMs back at 0, endAway and busLost send a cancel rather than a result.
            w.startMs = 0; // over: nothing left to end
        }
        packet = packetOf(m);
    }
    ++relayed_;
    link->send(packet);
}

// Runs on the match's instance: a forwarded message reaches the guest's session only when it comes
// from the guest's own origin and the guest is not closing.
void Federation::onForward(const BusMessage& m) {
    auto it = guests_.find(m.player);
    if (it == guests_.end() || it->second.origin != m.origin || it->second.closing)
        return;
    WorldPacket packet = packetOf(m);
    ++relayed_;
    // The shared pointer: the message may end the session's match and with it the guest.
    std::shared_ptr<ServerSession> session = it->second.session;
    session->deliver(packet);
}

// The lobby entry goes first and the map entry last; with tellOrigin the origin gets unbind so it
// stops treating its player as away.
void Federation::removeGuest(uint32_t id, bool tellOrigin) {
    auto it = guests_.find(id);
    if (it == guests_.end())
        return;
    // No grace: a guest whose instance lets it go has left.
    ctx_.lobby.leave(id, nullptr, true);
    if (tellOrigin) {
        BusMessage m;
        m.kind = BusMessage::Kind::unbind;
        m.player = id;
        send(it->second.origin, m);
    }
    guests_.erase(it);
}

// Guests that are closing or no longer engaged in the lobby are collected first and removed
// afterwards, so the map is not changed while it is walked. Once per second of steady time each
// peer is then asked whether it still listens.
void Federation::tick() {
    std::vector<uint32_t> idle;
    for (const auto& g : guests_)
        if (g.second.closing || !ctx_.lobby.engaged(g.first))
            idle.push_back(g.first);
    for (uint32_t id : idle)
        removeGuest(id, true);

    const double now = ctx_.clock.steady();
    if (now - lastCheck_ < 1.0)
        return;
    lastCheck_ = now;
    std::set<std::string> peers;
    for (const auto& g : guests_)
        peers.insert(g.second.origin);
    for (const auto& a : away_)
        peers.insert(a.second.instance);
    std::weak_ptr<bool> alive = alive_;
    for (const std::string& peer : peers)
        bus_.listening(peer, [this, alive, peer](bool answered, bool yes) {
            // Only a definite no ends a peer's matches; an unanswered probe changes nothing.
            if (!alive.expired() && *alive.lock() && answered && !yes)
                instanceGone(peer);
        });
}

// The end reason goes only to clients with EXT_END_REASON; the final score, as last seen in
// SMSG_GOAL, goes to every client.
void Federation::sendEnd(uint32_t id, PlayerLink& link, const Away& w, EndReasonCode why, uint32_t winner) {
    EndReason because;
    because.reason = static_cast<uint32_t>(why);
    because.winner = winner;
    if (ctx_.lobby.extensionsOf(id) & EXT_END_REASON)
        link.send(SmsgEndReason(because).encode());
    EndScore end;
    end.present = true;
    end.hostScore = w.hostScore;
    end.guestScore = w.guestScore;
    link.send(SmsgEnd(end).encode());
}

// Guests are cut short and removed without an unbind, since the bus is down. away_ is swapped out
// before the loop so it is empty during it, and no result is stored.
void Federation::busLost() {
    static const char* const why =
        "The link between the servers was lost; the match ends here and does not count";
    std::vector<uint32_t> guests;
    for (const auto& g : guests_)
        guests.push_back(g.first);
    for (uint32_t id : guests) {
        ctx_.lobby.cutShort(id, why);
        removeGuest(id, false);
    }
    std::map<uint32_t, Away> away;
    away.swap(away_);
    for (const auto& [id, w] : away) {
        ctx_.lobby.setElsewhere(id, false);
        PlayerLink* link = ctx_.lobby.linkOf(id);
        if (!link)
            continue;
        ctx_.lobby.tell(id, why);
        if (w.startMs == 0) {
            link->send(SmsgCancel().encode());
            continue;
        }
        // The winner comes from the last seen score: 3-1 gives 1 (host), 1-2 gives 2 (guest), 1-1
        // gives 0.
        sendEnd(id, *link, w, EndReasonCode::shutdown,
                w.hostScore > w.guestScore   ? 1u
                : w.guestScore > w.hostScore ? 2u
                                             : 0u);
    }
    contacted_.clear();
}

void Federation::instanceGone(const std::string& instance) {
    serverLog("bus: instance %s stopped listening; its part of our matches ends", instance.c_str());
    std::vector<uint32_t> guests;
    for (const auto& g : guests_)
        if (g.second.origin == instance)
            guests.push_back(g.first);
    for (uint32_t id : guests)
        removeGuest(id, false);
    std::vector<uint32_t> away;
    for (const auto& a : away_)
        if (a.second.instance == instance)
            away.push_back(a.first);
    for (uint32_t id : away)
        endAway(id);
    // Removes the instance from every contacted set and drops entries left empty; erase returns
    // the next iterator.
    for (auto it = contacted_.begin(); it != contacted_.end();) {
        it->second.erase(instance);
        it = it->second.empty() ? contacted_.erase(it) : std::next(it);
    }
}

void Federation::endAway(uint32_t id) {
    auto it = away_.find(id);
    if (it == away_.end())
        return;
    // Copied before the erase because the entry is used after it.
    const Away w = it->second;
    away_.erase(it);
    ctx_.lobby.setElsewhere(id, false);
    PlayerLink* link = ctx_.lobby.linkOf(id);
    if (!link)
        return;
    if (w.startMs == 0) {
        // Set up but not begun, or already over: nothing to write.
        link->send(SmsgCancel().encode());
        return ctx_.lobby.tell(id, "The other server stopped; the match is off");
    }
    // The opponent's connection died with its instance: the usual result of
    // a line that went, for the instance that is left to write it.
    MatchResult r;
    r.host = w.host;
    r.guest = w.guest;
    r.hostScore = w.hostScore;
    r.guestScore = w.guestScore;
    // Our player stays and wins: id equal to w.host gives HostWon and winner code 1 in sendEnd,
    // otherwise GuestWon and 2.
    r.outcome = id == w.host ? MatchOutcome::HostWon : MatchOutcome::GuestWon;
    r.reason = "disconnect";
    // startMs is in milliseconds: 90500 becomes 90.5 seconds.
    r.started = static_cast<double>(w.startMs) / 1000.0;
    r.ended = ctx_.clock.now();
    // The match is rated only if each side's kick was seen at least once.
    r.rated = w.kicked[0] && w.kicked[1];
    // The uid is built from host, guest and start time, values the runner sees too, which is what
    // lets the result be written once.
    r.uid = matchUid(w.host, w.guest, w.startMs);
    RatingChange change;
    const bool stored = results_.recordResult(r, change);
    serverLog("match result: %u %u - %u %u, won by the %s (opponent's instance stopped)%s", w.host,
              w.hostScore, w.guestScore, w.guest, id == w.host ? "host" : "guest",
              stored ? "" : " NOT STORED");
    sendEnd(id, *link, w, EndReasonCode::left, id == w.host ? 1u : 2u);
    ctx_.lobby.tell(id, "Match over: you win (the opponent's server stopped)");
    if (!stored)
        ctx_.lobby.tell(id, "The server could not save this result; it does not count");
}
