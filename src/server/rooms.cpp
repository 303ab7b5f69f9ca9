// The lobby's rooms: every player stays in one room from login to leaving
// (through its matches too, as the players list of the game shows players
// who play). Only the room hears of its logins, departures and chat.
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/names.h"
#include "server/serverlog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

std::string Lobby::roomName(uint32_t room) {
    return "Room " + std::to_string(room);
}

uint32_t Lobby::roomWithSpace() {
    // roomsWithSpace_ holds the rooms below roomSize; one of them is reused before any new room
    // opens.
    if (!roomsWithSpace_.empty())
        return *roomsWithSpace_.begin();
    // All full: a new room under the lowest number not in use (rooms that
    // emptied have gone).
    uint32_t number = 1;
    // Walks rooms_ and stops at the first gap in 1, 2, 3...: with rooms 1, 2 and 4 open, room 3 is
    // made; with 1, 2 and 3, room 4.
    for (const auto& entry : rooms_) {
        if (entry.first != number)
            break;
        ++number;
    }
    // operator[] creates the empty room, which is listed as having space before anyone enters it.
    rooms_[number];
    roomsWithSpace_.insert(number);
    serverLog("lobby: %s opened (%zu rooms)", roomName(number).c_str(), rooms_.size());
    return number;
}

void Lobby::enterRoom(Player& p, uint32_t room) {
    Room& r = rooms_[room];
    r.members.insert(p.id);
    p.room = room;
    // Reaching roomSize takes the room off the list that roomWithSpace draws from; changeRoom
    // checks fullness on its own.
    if (r.members.size() >= limits_.roomSize)
        roomsWithSpace_.erase(room);
}

void Lobby::leaveRoom(Player& p) {
    auto it = rooms_.find(p.room);
    if (it == rooms_.end())
        return;
    it->second.members.erase(p.id);
    // Room 1 is never erased here, even when empty; any other room that empties is erased, and its
    // number becomes free for roomWithSpace to reuse.
    if (it->second.members.empty() && it->first != 1) {
        roomsWithSpace_.erase(it->first);
        rooms_.erase(it);
    } else {
        // A departure leaves at least one seat, so the room is offered again.
        roomsWithSpace_.insert(it->first);
    }
    p.room = 0;
}

void Lobby::toRoom(uint32_t room, const WorldPacket& packet, uint32_t except) {
    auto it = rooms_.find(room);
    if (it == rooms_.end())
        return;
    // except is one member id left out; members without a link are skipped too.
    for (uint32_t member : it->second.members)
        if (member != except)
            if (Player* p = find(member); p && p->link)
                p->link->send(packet);
}

void Lobby::sendRoom(Player& p) {
    if (!p.link || !(p.extensions & EXT_ROOMS))
        return;
    p.link->send(SmsgRoom(RoomInfo{roomName(p.room), onlineCount()}).encode());
}

void Lobby::introduce(Player& to, const Player& about) {
    if (to.room == about.room || !to.link || !(to.extensions & EXT_ROOMS))
        return;
    // A player of another instance carries the room name it has there; a local player's name is
    // built from its number.
    const std::string room = about.remote ? about.homeRoom : roomName(about.room);
    to.link->send(SmsgPlayerElsewhere(PlayerElsewhere{about.id, about.name, room}).encode());
}

// Counts local players minus the guests from other instances, adds the count the other instances
// report, and caps the sum at UINT32_MAX: 50 players with 5 guests and 20 elsewhere give 65.
uint32_t Lobby::onlineCount() const {
    // Guests of other instances are counted there.
    return static_cast<uint32_t>(std::min<size_t>(players_.size() - guests_ + onlineElsewhere_, UINT32_MAX));
}

void Lobby::setOnlineElsewhere(size_t count) {
    if (count == onlineElsewhere_)
        return;
    onlineElsewhere_ = count;
    // Only a real change marks the count for onlineTick to send.
    onlineChanged_ = true;
}

void Lobby::onlineTick() {
    if (!onlineChanged_ || closing_)
        return;
    const double now = clock_.steady();
    // Sends at most once per onlineEvery seconds; a change in between stays flagged and goes out
    // on a later tick.
    if (now - onlineSentAt_ < limits_.onlineEvery)
        return;
    onlineChanged_ = false;
    onlineSentAt_ = now;
    const uint32_t online = onlineCount();
    for (const auto& entry : rooms_) {
        WorldPacket packet;
        bool made = false;
        for (uint32_t member : entry.second.members) {
            Player* p = find(member);
            if (!p || !p->link || !(p->extensions & EXT_ROOMS))
                continue;
            // Each room's packet is encoded once, lazily, and only if some member understands room
            // messages.
            if (!made)
                packet = SmsgRoom(RoomInfo{roomName(entry.first), online}).encode();
            made = true;
            p->link->send(packet);
        }
    }
}

void Lobby::roomsList(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    RoomList list;
    for (const auto& entry : rooms_) {
        // The listing stops at maxRoomsListed rooms, taken in rooms_ order.
        if (list.rooms.size() == maxRoomsListed)
            break;
        list.rooms.push_back(RoomLine{roomName(entry.first),
                                      static_cast<uint32_t>(entry.second.members.size()), limits_.roomSize});
    }
    p->link->send(SmsgRooms(list).encode());
}

namespace {
// The number of a room's name ("Room 12"), 0 for any other text.
uint32_t roomNumber(const std::string& name) {
    const std::string prefix = "Room ";
    // Needs the prefix and one to nine digits, so the number fits in 32 bits: 999999999 is the
    // largest accepted.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() > prefix.size() + 9)
        return 0;
    uint32_t n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    // "Room 02" is not a room's name.
    return name[prefix.size()] == '0' ? 0 : n;
}
} // namespace

void Lobby::changeRoom(uint32_t id, const std::string& name) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    auto refuse = [&](const std::string& why) {
        p->link->send(SmsgRoomRefused(RoomRefusal{name, why}).encode());
    };
    const uint32_t number = roomNumber(name);
    auto it = rooms_.find(number);
    // Names that do not parse and numbers with no open room get the same refusal.
    if (number == 0 || it == rooms_.end())
        return refuse("There is no room named " + name);
    // Asking for one's own room just repeats the room message.
    if (number == p->room)
        return sendRoom(*p);
    if (p->match)
        return refuse("You cannot change rooms while you play or set up a match");
    if (it->second.members.size() >= limits_.roomSize)
        return refuse(name + " is full");
    if (!p->roomLimit.take(clock_.steady()))
        return refuse("You are changing rooms too fast; wait a few seconds");
    // Invitations stay: they reach across rooms. The old room's rooms
    // players hear where it went before it leaves their list.
    const uint32_t from = p->room;
    leaveRoom(*p);
    const WorldPacket where = SmsgPlayerElsewhere(PlayerElsewhere{id, p->name, name}).encode();
    // The old room is still there unless it emptied and was erased, in which case nobody is left
    // to tell.
    if (auto old = rooms_.find(from); old != rooms_.end())
        for (uint32_t member : old->second.members)
            if (Player* m = find(member); m && m->link && (m->extensions & EXT_ROOMS))
                m->link->send(where);
    toRoom(from, SmsgRemovePlayer(PlayerId{id}).encode());
    // Sent before enterRoom, so the mover is not yet a member and gets no AddPlayer about itself.
    toRoom(number, SmsgAddPlayer(PlayerEntry{id, p->name}).encode());
    enterRoom(*p, number);
    serverLog("player %s (%u) moved from %s to %s", p->name.c_str(), id, roomName(from).c_str(),
              name.c_str());
    sendRoom(*p);
    // The mover then gets the new room message and a fresh player list, and broadcastRatings is
    // called for its id.
    playersList(id);
    broadcastRatings({id});
}

void Lobby::inviteByName(uint32_t id, const std::string& name) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    if (draining())
        return notice(id, noMatches_);
    auto it = byName_.find(nameKey(name));
    if (it == byName_.end()) {
        // A name unknown here may be handed to onNameElsewhere, but only for a local player who is
        // neither in a match nor elsewhere; a true return means it took the request, so no notice
        // is sent.
        if (onNameElsewhere && !p->remote && !p->match && !p->elsewhere && onNameElsewhere(id, name))
            return;
        return notice(id, "No player named " + name + " is online");
    }
    // Told where the player is only when it can be invited now: the
    // client takes that as the invitation having gone out.
    Player* target = find(it->second);
    if (target && target->id != id && !target->match && !p->match)
        introduce(*p, *target);
    // invite is called whatever introduce did.
    invite(id, it->second);
}
