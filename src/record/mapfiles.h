// The files behind a choice of field and formation (maps extension): the
// server and every player check a choice the same way, by name and by the
// hash of each file's bytes, so that all of them play the same match.
#pragma once

#include "net/messages.h"

#include <string>

struct World;

namespace record {

enum class MapProblem { none, badName, noField, otherField, noFormation, otherFormation };

struct MapFiles {
    std::string form;        // the field file's path
    std::string arrangement; // the formation file's path
};

// The choice of the files `field` and `formation` under dataDir, with their
// hashes; false with the reason when a name is bad or a file cannot be read.
bool describeMap(const std::string& dataDir, const std::string& field, const std::string& formation,
                 MapChoice& out, std::string& error);

// Whether dataDir holds the choice's files, byte for byte; their paths in
// `files` when it does. Names are checked before any path is made of them.
MapProblem checkMap(const std::string& dataDir, const MapChoice& choice, MapFiles* files = nullptr);

// The problem as the end of a sentence, e.g. "the field 'wide' is not in this
// game"; `where` names whose files were looked at ("this game", "the server").
std::string mapProblemText(MapProblem problem, const MapChoice& choice, const std::string& where);

// The kick-off world of a chosen field and formation: both files, eleven
// pieces, the formation moved onto the field's centre spot as in training.
bool loadMapWorld(const MapFiles& files, World& world, std::string& error);

// The wire code of a problem a guest declines with, and back (none for others).
uint32_t declineCode(MapProblem problem);
MapProblem problemOfDecline(uint32_t code);

} // namespace record
