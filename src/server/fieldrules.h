// Where a player may place his pieces before a match: read from the same field
// and arrangement files as the game.
#pragma once

#include "net/messages.h"
#include "record/mapfiles.h"
#include "record/record.h"
#include "sim/halves.h"
#include "sim/world.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FieldRules {
public:
    // Loads <dataDir>/playgrounds/default.form and <dataDir>/arrangements/default.arr.
    bool load(const std::string& dataDir, std::string& error);
    // A host's choice (maps extension): the named files of dataDir, which
    // must have the choice's hashes; the formation is put on the centre spot
    // as the players do. On failure `problem` tells what was wrong.
    bool loadChoice(const std::string& dataDir, const MapChoice& choice, record::MapProblem& problem,
                    std::string& error);

    // Empty when the placements are exactly the five pieces of `side` (1: pieces
    // 0-4, 2: pieces 5-9), each once, wholly on the table, on the side's own
    // half and not overlapping; else the reason for the player.
    std::string refusal(int side, const std::vector<PiecePosition>& pieces) const;

    // Whose half is whose, by the rule the players' games use too.
    Halves halves;
    std::array<double, 10> radius{};
    // The kick-off world as the game loads it: the server plays every match
    // from it with the readied positions. No pieces until load() succeeded.
    World kickOff;
    // The spell file every match plays with (<dataDir>/Magic/Magic.txt).
    std::string magic;
    // Of the two files' bytes, for the match records.
    record::Hash formHash{}, arrangementHash{};
    // The folder the files came from, and the choice they were loaded for
    // (none: the default field and formation).
    std::string dataDir;
    std::optional<MapChoice> choice;

private:
    bool take(const World& world, const std::string& form, const std::string& arr, std::string& error);
};
