// ClientPlay's fields and formations (clientplay_maps.cpp): the own choice,
// those of open invitations and the one of the match that follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "net/messages.h"

struct MapsState {
    std::optional<MapChoice> choice; // taken by the server
    std::deque<MapChoice> asked;     // sent, no answer yet, in order
    static constexpr std::size_t kMaxChoicesAsked = 8;
    std::map<uint32_t, MapChoice> invitations;
    static constexpr std::size_t kMaxEarlyInvitations = 256; // before the first players list
    std::optional<MapChoice> next; // SMSG_MATCH_MAP, for the set-up, rebuild or watch that follows
    std::optional<MapChoice> match;

    // The choice an open invitation names (null: the default).
    const MapChoice* invitation(uint32_t inviterId) const {
        auto it = invitations.find(inviterId);
        return it == invitations.end() ? nullptr : &it->second;
    }
};
