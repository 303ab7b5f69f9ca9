// The field and formation a match is played on, loaded from the files
// embedded in the core by their names, as the server builds a match.
#pragma once

#include <string>

#include "sim/world.h"

// Empty names are the defaults; a chosen field centres the formation on its
// centre spot. False with the reason when a name cannot exist or the files
// are not here.
bool loadKickOff(const std::string& dataDir, const std::string& field, const std::string& formation,
                 __world& world, std::string& error);
