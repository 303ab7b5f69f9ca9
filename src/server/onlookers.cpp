// Onlookers: connections with no account that only watch running matches (a
// web page opened from a shared link). They are spectators like any other but
// live apart from the players, so no list, room, count or invitation sees them.
#include "server/lobby.h"

uint32_t Lobby::joinOnlooker(PlayerLink& link) {
    if (onlookers_.size() >= limits_.maxOnlookers)
        return 0;
    // Past the top the numbers start again; one still in use is skipped.
    while (nextOnlooker_ < kFirstOnlooker || onlookers_.count(nextOnlooker_))
        nextOnlooker_ = nextOnlooker_ < kFirstOnlooker ? kFirstOnlooker : nextOnlooker_ + 1;
    const uint32_t id = nextOnlooker_++;
    auto p = std::make_unique<Player>(limits_);
    p->id = id;
    p->name = "onlooker";
    p->link = &link;
    onlookers_[id] = std::move(p);
    return id;
}

void Lobby::leaveOnlooker(uint32_t id, const PlayerLink* link) {
    auto it = onlookers_.find(id);
    if (it == onlookers_.end() || (link && it->second->link != link))
        return;
    unwatch(*it->second);
    onlookers_.erase(it);
}
