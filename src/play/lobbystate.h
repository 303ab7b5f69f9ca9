// ClientPlay's lobby: who this player is, whom the lobby lists and the open
// invitations (clientplay_lobby.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "play/player.h"

struct LobbyState {
    bool authenticated = false;
    std::shared_ptr<Player> me;
    std::map<uint32_t, std::shared_ptr<Player>> players; // a removed id keeps a null entry
    std::map<uint32_t, std::shared_ptr<Player>> invitations;
    bool listed = false;      // the first players list has come
    std::set<uint32_t> early; // invitations that came before it

    // A player of the list only (null for a removed or unknown id).
    std::shared_ptr<Player> listedPlayer(uint32_t id) const {
        auto it = players.find(id);
        return it == players.end() ? nullptr : it->second;
    }
};
