// Playing a record's entries into a match: the kicks, casts and mines at
// their stamps, as the server stamped them.
#pragma once

#include "record/record.h"

#include <string>

class Match;
struct World;

namespace record {

// Kicks, casts and mines go into the match at their stamps; other entries
// change nothing. False when the match refuses the entry.
bool feed(Match& match, const Entry& e);

// Whether the entry is one feed gives to the match.
bool isPlayed(const Entry& e);

// The record's start on its field and formation, loaded: as the server built
// the match, a chosen formation stands on its field's centre spot, and the
// readied pieces where the players put them. False when the formation has
// fewer pieces than the record places.
bool placeStart(const Header& h, World& kickOff);

// The field and formation the record names, from dataDir by name (its
// hashes unchecked), with its start placed. False with the reason.
bool loadStart(const std::string& dataDir, const Header& h, World& kickOff, std::string& error);

} // namespace record
