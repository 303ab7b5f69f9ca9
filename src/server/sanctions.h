// What a sanction says to the player it holds on, and when it ends, in
// words (the refusal of a login, the notice of a muted chat line).
#pragma once

#include "server/accounts.h"

#include <cstdint>
#include <string>

// "2026-12-21 12:30 UTC"
std::string utcMinute(int64_t ms);
// The login refusal of a banned account.
std::string banRefusal(int64_t untilMs, const std::string& reason);
// The notice to a muted player whose chat line was not sent.
std::string muteNotice(int64_t untilMs, const std::string& reason);
// What an online player is told before a moderator's kick or ban closes its line.
std::string removalNotice(const Sanction& sanction);
