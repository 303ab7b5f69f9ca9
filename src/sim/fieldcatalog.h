// The fields (Data/playgrounds/*.form) and formations (Data/arrangements/*.arr)
// a player may choose: every file is loaded once to check it, and one that
// does not load is listed as broken, never offered.
#pragma once

#include <string>
#include <vector>

struct World;

struct FieldCatalog {
    std::vector<std::string> fields;     // names (file stems), "default" first, then by name
    std::vector<std::string> formations; // the same for formations
    std::vector<std::string> broken;     // file names that were not offered, with the reason
};

// A name a field or formation may have: 1 to 32 letters, digits, '-' or '_'.
// Anything else (a path, a dot) is never turned into a file name.
bool validContentName(const std::string& name);

std::string fieldPath(const std::string& dataDir, const std::string& name);
std::string formationPath(const std::string& dataDir, const std::string& name);

// A field and a formation by their names ("" for the defaults) from dataDir,
// as loaded (11 pieces, not moved). False with the reason when a name cannot
// exist or its file does not load.
bool loadFieldAndFormation(const std::string& dataDir, const std::string& field, const std::string& formation,
                           World& world, std::string& error);

// Looks at most maxFiles files of each kind.
FieldCatalog scanFieldCatalog(const std::string& dataDir = "Data", std::size_t maxFiles = 64);

// Moves every piece by the same amount so that the ball (piece 10) stands on
// the field's centre spot: a formation drawn for one table fits a wider one.
// Nothing moves when the arrangement has no ball.
void centreOnField(World& world);
