// ClientPlay: lobby rooms and the players met in other rooms (rooms
// extension).
#include "play/clientplay.h"

#include <iterator>

bool ClientPlay::sendRoomsRequest() {
    if (!(using_ & EXT_ROOMS) || !session_)
        return false;
    send(CmsgRooms().encode());
    return true;
}

bool ClientPlay::sendRoomChange(const std::string& name) {
    if (!(using_ & EXT_ROOMS) || !session_ || !validRoomName(name))
        return false;
    send(CmsgRoomChange(RoomName{name}).encode());
    return true;
}

// A name must have 1 to 24 characters before an invitation by name is sent.
bool ClientPlay::sendInviteByName(const std::string& name) {
    if (!(using_ & EXT_ROOMS) || !session_ || name.empty() || name.size() > 24)
        return false;
    send(CmsgInviteName(PlayerName{name}).encode());
    return true;
}

void ClientPlay::handle(const SmsgRoom& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOM", "rooms not taken up, or a bad room name");
        return;
    }
    rooms_.room = m.name;
    rooms_.online = m.online;
    listener_.onRoom(rooms_.room, rooms_.online);
}

void ClientPlay::handle(const SmsgRooms& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOMS", "rooms not taken up, or a bad list");
        return;
    }
    listener_.onRooms(m);
}

void ClientPlay::handle(const SmsgRoomRefused& m) {
    if (!(using_ & EXT_ROOMS) || !m.valid()) {
        refuse("SMSG_ROOM_REFUSED", "rooms not taken up, or a bad refusal");
        return;
    }
    listener_.onRoomRefused(m.name, m.reason);
}

void ClientPlay::handle(const SmsgPlayerElsewhere& m) {
    // An entry about the local player is refused along with malformed ones.
    if (!(using_ & EXT_ROOMS) || !m.valid() || (lobby_.me && m.id == lobby_.me->id)) {
        refuse("SMSG_PLAYER_ELSEWHERE", "rooms not taken up, a bad entry or the local player");
        return;
    }
    // A player still listed in this room gets only a note of the room they are moving to, kept
    // while fewer than kMaxElsewhere such notes are held.
    if (listed(m.id)) {
        // Leaving our room for that one: its SMSG_REMOVEPLAYER follows.
        if (rooms_.movingTo.size() < RoomsState::kMaxElsewhere)
            rooms_.movingTo[m.id] = m.room;
        return;
    }
    // When the map is full, every entry not needed by an open invitation or as the current
    // opponent is erased. If all of them are needed, the map can still grow past the limit.
    if (rooms_.elsewhere.size() >= RoomsState::kMaxElsewhere) {
        // Keep the ones an invitation or the match still needs.
        for (auto it = rooms_.elsewhere.begin(); it != rooms_.elsewhere.end();)
            it = lobby_.invitations.count(it->first) || it->second == setup_.opponent
                     ? std::next(it)
                     : rooms_.elsewhere.erase(it);
    }
    // A fresh player with only id and name; rating fields keep their defaults until setRating
    // fills them.
    auto p = std::make_shared<Player>();
    p->id = m.id;
    p->name = m.name;
    rooms_.elsewhere[m.id] = p;
    listener_.onPlayerElsewhere(*p, m.room);
}
