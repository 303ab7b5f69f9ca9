// Invitations: a player invites one or its whole room, withdraws, and an
// invitee accepts (the match is set up) or declines.
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/serverlog.h"

// The inviter must be free; the target must be a free local player other than the inviter that has
// not blocked it. A repeated invitation is ignored without a notice.
void Lobby::invite(uint32_t id, uint32_t target) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere)
        return;
    if (draining())
        return notice(id, noMatches_);
    if (p->watching)
        stopWatching(id);
    Player* t = find(target);
    // Nor by one it blocks, which is not told so.
    if (!t || t->match || t->elsewhere || t->remote || target == id || t->blocked.count(id))
        return notice(id, "That player cannot be invited now");
    if (invitations_.count({id, target}))
        return;
    // Counted before the map offer, so a refused offer still needed room under maxInvitations.
    if (openInvitations(id) >= limits_.maxInvitations)
        return notice(id, "Too many open invitations");
    introduce(*t, *p);
    const MapOffer offer = offerMap(*p, *t, false);
    if (offer == MapOffer::refused)
        return;
    invitations_.insert({id, target});
    // A later offer is stored in both sets, but the target gets no SmsgInvited yet.
    if (offer == MapOffer::later) {
        mapInvitationsWaiting_.insert({id, target});
        return;
    }
    t->link->send(SmsgInvited(PlayerId{id}).encode());
}

// invitations_ is ordered by inviter then invitee, so all of one inviter's pairs follow
// lower_bound of {inviter, 0}.
size_t Lobby::openInvitations(uint32_t inviter) const {
    size_t n = 0;
    for (auto it = invitations_.lower_bound({inviter, 0}); it != invitations_.end() && it->first == inviter;
         ++it)
        ++n;
    return n;
}

void Lobby::inviteAll(uint32_t id) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere || p->remote)
        return;
    if (draining())
        return notice(id, noMatches_);
    if (p->watching)
        stopWatching(id);
    // Encoded once and reused for every member invited directly.
    WorldPacket invited = SmsgInvited(PlayerId{id}).encode();
    size_t open = openInvitations(id);
    // Everyone idle in the player's room; other rooms are invited by name.
    for (uint32_t member : rooms_[p->room].members) {
        Player& other = *players_.at(member);
        if (member == id || other.match || other.elsewhere || other.blocked.count(id) ||
            invitations_.count({id, member}))
            continue;
        // Reaching the limit stops the loop with a notice; invitations already made in it stand.
        if (open >= limits_.maxInvitations)
            return notice(id, "Too many open invitations");
        const MapOffer offer = offerMap(*p, other, true);
        if (offer == MapOffer::refused)
            continue;
        invitations_.insert({id, member});
        ++open;
        if (offer == MapOffer::later)
            mapInvitationsWaiting_.insert({id, member});
        else
            other.link->send(invited);
    }
}

// Every invitee of this inviter gets SmsgUninvited as its pair is erased; erase returns the next
// pair of the same range.
void Lobby::withdrawFrom(uint32_t inviter) {
    WorldPacket uninvited = SmsgUninvited(PlayerId{inviter}).encode();
    auto it = invitations_.lower_bound({inviter, 0});
    while (it != invitations_.end() && it->first == inviter) {
        sendTo(it->second, uninvited);
        it = invitations_.erase(it);
    }
}

// Any pair with a or b on either side goes, and the invitee of each pair is told; accept calls
// this once a match is set up so neither stays invited elsewhere.
void Lobby::withdrawInvolving(uint32_t a, uint32_t b) {
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        if (it->first == a || it->first == b || it->second == a || it->second == b) {
            sendTo(it->second, SmsgUninvited(PlayerId{it->first}).encode());
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
}

// With no match its own invitations are withdrawn; a set-up match not yet running is dissolved; a
// running match is not touched.
void Lobby::cancel(uint32_t id) {
    Player* p = find(id);
    if (!p)
        return;
    if (!p->match)
        return withdrawFrom(id);
    if (!p->match->running)
        dissolveSetUp(p->match, 0);
}

void Lobby::accept(uint32_t id, uint32_t inviterId, bool yes) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere)
        return;
    if (yes && p->watching)
        stopWatching(id);
    Player* inviter = find(inviterId);
    // The invitation stands only if it exists and the inviter is still free; in every later branch
    // it is erased, so a second accept finds nothing.
    bool stands = invitations_.count({inviterId, id}) && inviter && !inviter->match && !inviter->elsewhere;
    if (stands && yes && draining()) {
        invitations_.erase({inviterId, id});
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        notice(inviterId, noMatches_);
        return notice(id, noMatches_);
    }
    if (!stands) {
        invitations_.erase({inviterId, id});
        return p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
    }
    invitations_.erase({inviterId, id});
    if (yes && inviter->watching)
        stopWatching(inviterId);
    if (!yes) {
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        return notice(inviterId, p->name + " declined your invitation");
    }
    // The inviter's chosen map needs EXT_MAPS on the invitee's line too; otherwise the invitation
    // ends with a notice to the inviter.
    if (inviter->map && !(p->extensions & EXT_MAPS)) {
        // Only after a line came back without the extension: never a wrong match.
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        return notice(inviterId, p->name + "'s game cannot play on a chosen field");
    }
    // The inviter hosts and the invitee is the guest; the serial comes from nextSerial_ and keys
    // matches_.
    auto m = std::make_shared<LobbyMatch>();
    m->host = inviterId;
    m->guest = id;
    inviter->match = m;
    p->match = m;
    m->serial = nextSerial_++;
    matches_[m->serial] = m;
    withdrawInvolving(inviterId, id);
    m->rules = inviter->map;
    introduce(*inviter, *p);
    introduce(*p, *inviter);
    sendMatchMap(*inviter, *m);
    sendMatchMap(*p, *m);
    // The last field is 1 for the inviter and 0 for the invitee, the hostFlag that
    // Federation::onDeliver reads to tell host from guest.
    inviter->link->send(SmsgAccepted(Acceptance{id, 1, 1}).encode());
    p->link->send(SmsgAccepted(Acceptance{inviterId, 1, 0}).encode());
    serverLog("match set up: %s (host, %u) and %s (guest, %u)", inviter->name.c_str(), inviterId,
              p->name.c_str(), id);
}
