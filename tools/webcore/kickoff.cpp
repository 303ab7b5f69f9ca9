/*
 * Loads the field and formation a match names into a world, with empty names meaning the "default"
 * files. Names are checked with validContentName before any path is built. A formation must have
 * 11 pieces.
 */
#include "kickoff.h"

#include "sim/fieldcatalog.h"

bool loadKickOff(const std::string& dataDir, const std::string& field, const std::string& formation,
                 __world& world, std::string& error) {
    if (!field.empty() && !validContentName(field)) {
        error = "the match names a field that cannot exist";
        return false;
    }
    if (!formation.empty() && !validContentName(formation)) {
        error = "the match names a formation that cannot exist";
        return false;
    }
    // Only after both checks, so "default" is never tested as a name.
    const std::string f = field.empty() ? "default" : field;
    const std::string a = formation.empty() ? "default" : formation;
    if (!world.loadForm(fieldPath(dataDir, f).c_str()) ||
        !world.loadArrangement(formationPath(dataDir, a).c_str()) || world.dibs.size() != 11) {
        error = "this viewer has no field \"" + f + "\" with the formation \"" + a + "\"";
        return false;
    }
    // Centring happens only when a field was chosen; the default files are used as they load.
    if (!field.empty())
        centreOnField(world);
    return true;
}
