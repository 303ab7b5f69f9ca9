// ClientPlay's spectating and records (clientplay_watch.cpp): the running
// matches as last listed, the match followed and a record coming in parts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/messages.h"

class WatchedMatch;

struct WatchState {
    std::vector<RunningMatch> running;
    std::unique_ptr<WatchedMatch> watched;
    bool watchAsked = false;
    bool recordAsked = false;
    std::vector<uint8_t> record;
    uint32_t recordTotal = 0;
};
