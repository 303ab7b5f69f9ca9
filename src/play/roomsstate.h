// ClientPlay's lobby rooms (clientplay_rooms.cpp): the own room and the
// players of other rooms this player has met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "play/player.h"

struct RoomsState {
    std::string room;
    uint32_t online = 0;
    // Players of other rooms met through invitations and matches; not listed.
    std::map<uint32_t, std::shared_ptr<Player>> elsewhere;
    // Listed players the server said are moving to another room: their
    // departure is a move, and their invitations stand.
    std::map<uint32_t, std::string> movingTo;
    static constexpr std::size_t kMaxElsewhere = 1024;
};
