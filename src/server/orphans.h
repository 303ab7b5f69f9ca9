// Matches a server was killed in the middle of. Their records have no end
// and no process holds them (a writer's lock goes with its process). At
// start, each gets its result written once, as a shutdown on the score its
// record has (a match that another instance ended already keeps that
// result: both name it by the same uid), then its record an end, so that no
// later start takes it up again.
#pragma once

#include <cstddef>
#include <string>

class AccountStore;

struct OrphanCount {
    size_t ended = 0; // results written (or found written) and records ended
    size_t left = 0;  // to try again at the next start: the database failed
    size_t unreadable = 0;
};

OrphanCount endOrphanedMatches(const std::string& folder, AccountStore& store);
