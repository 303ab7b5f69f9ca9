// Playing a record's entries into a match: the kicks, casts and mines at
// their stamps, as the server stamped them.
#pragma once

#include "record/record.h"

class Match;

namespace record {

// Kicks, casts and mines go into the match at their stamps; other entries
// change nothing. False when the match refuses the entry.
bool feed(Match& match, const Entry& e);

// Whether the entry is one feed gives to the match.
bool isPlayed(const Entry& e);

} // namespace record
