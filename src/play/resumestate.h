// ClientPlay's way back after a drop and the host's model, which the guest
// may take over (clientplay_resume.cpp). The clock and the model outlive a
// connection; the rest is about the one being tried.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/timer.h"

class ModelSession;

struct ResumeState {
    std::unique_ptr<ModelSession> model;
    bool hostingSet = false; // the socket holds the model's packets for it
    NetworkClock clock;      // match time, kept across a drop

    std::string token; // the resume token; memory only
    bool exiting = false;
    bool reconnecting = false;
    bool resuming = false; // CMSG_RESUME sent, no answer yet
    std::size_t tries = 0;
    std::chrono::steady_clock::time_point nextTry{};
    std::optional<MatchResumeInfo> rebuild;
    std::vector<Kick> rebuildKicks;
    std::optional<std::chrono::steady_clock::time_point> opponentAwayUntil;
};
