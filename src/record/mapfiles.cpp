/*
 * Turns field and formation names into a MapChoice that carries each file's hash, checks a
 * received choice against the files in a data directory, and loads the world those files describe.
 * checkMap verifies a choice and hands out the paths that loadMapWorld takes. declineCode and
 * problemOfDecline carry a problem over the wire and back, and mapProblemText words it.
 */
#include "record/mapfiles.h"

#include "record/record.h"
#include "sim/fieldcatalog.h"
#include "sim/world.h"

#include <filesystem>

namespace record {

namespace {
// The 32 raw hash bytes as characters, not hex; MapChoice hashes are compared in this form.
std::string hashText(const Hash& h) {
    return std::string(h.begin(), h.end());
}

// Missing (no regular file) or another file than the one named by hash.
MapProblem compare(const std::string& path, const std::string& hash, MapProblem missing, MapProblem other) {
    std::error_code ec;
    // A path that cannot be examined, or a directory, counts as missing, as does a file that
    // hashFile cannot read.
    if (!std::filesystem::is_regular_file(path, ec))
        return missing;
    Hash h{};
    if (!hashFile(path, h))
        return missing;
    return hashText(h) == hash ? MapProblem::none : other;
}
} // namespace

bool describeMap(const std::string& dataDir, const std::string& field, const std::string& formation,
                 MapChoice& out, std::string& error) {
    // Names are checked before fieldPath and formationPath build paths from them.
    if (!validMapName(field) || !validMapName(formation)) {
        error = "a field or formation name must be 1 to 32 letters, digits, '-' or '_'";
        return false;
    }
    Hash fh{}, ah{};
    if (!hashFile(fieldPath(dataDir, field), fh)) {
        error = "cannot read the field '" + field + "'";
        return false;
    }
    if (!hashFile(formationPath(dataDir, formation), ah)) {
        error = "cannot read the formation '" + formation + "'";
        return false;
    }
    // out is written only once both files were hashed; on failure it is left as it was.
    out.field = field;
    out.fieldHash = hashText(fh);
    out.formation = formation;
    out.formationHash = hashText(ah);
    return true;
}

MapProblem checkMap(const std::string& dataDir, const MapChoice& choice, MapFiles* files) {
    if (!choice.valid())
        return MapProblem::badName;
    MapFiles f{fieldPath(dataDir, choice.field), formationPath(dataDir, choice.formation)};
    // The formation is compared only when the field matched, so a choice wrong in both reports the
    // field.
    MapProblem p = compare(f.form, choice.fieldHash, MapProblem::noField, MapProblem::otherField);
    if (p == MapProblem::none)
        p = compare(f.arrangement, choice.formationHash, MapProblem::noFormation, MapProblem::otherFormation);
    // files is filled only on success; it may be null when only the answer is wanted.
    if (p == MapProblem::none && files)
        *files = f;
    return p;
}

std::string mapProblemText(MapProblem problem, const MapChoice& choice, const std::string& where) {
    switch (problem) {
    case MapProblem::none:
        return std::string();
    case MapProblem::badName:
        return "a field or formation name is not 1 to 32 letters, digits, '-' or '_'";
    case MapProblem::noField:
        return "the field '" + choice.field + "' is not in " + where;
    case MapProblem::otherField:
        return "the field '" + choice.field + "' in " + where + " is a different file";
    case MapProblem::noFormation:
        return "the formation '" + choice.formation + "' is not in " + where;
    case MapProblem::otherFormation:
        return "the formation '" + choice.formation + "' in " + where + " is a different file";
    }
    return std::string();
}

bool loadMapWorld(const MapFiles& files, World& world, std::string& error) {
    // The world is built in a local World and copied to world only at the end, so a failed load
    // leaves the caller's world unchanged.
    World w;
    if (!w.loadForm(files.form.c_str())) {
        error = "cannot load the field " + files.form;
        return false;
    }
    // Exactly 11 pieces: a formation with more or fewer is refused like an unreadable one.
    if (!w.loadArrangement(files.arrangement.c_str()) || w.dibs.size() != 11) {
        error = "cannot load the formation " + files.arrangement + " (it must hold 11 pieces)";
        return false;
    }
    if (w.table.points.empty()) {
        error = "the field " + files.form + " has no points";
        return false;
    }
    centreOnField(w);
    world = w;
    return true;
}

uint32_t declineCode(MapProblem problem) {
    switch (problem) {
    case MapProblem::noField:
        return static_cast<uint32_t>(MapDeclineReason::noField);
    case MapProblem::otherField:
        return static_cast<uint32_t>(MapDeclineReason::otherField);
    case MapProblem::noFormation:
        return static_cast<uint32_t>(MapDeclineReason::noFormation);
    case MapProblem::otherFormation:
        return static_cast<uint32_t>(MapDeclineReason::otherFormation);
    default:
        return 0;
    }
}

// Codes 1 to 4 map back to the four file problems; any other code, 0 included, gives none.
MapProblem problemOfDecline(uint32_t code) {
    switch (code) {
    case 1:
        return MapProblem::noField;
    case 2:
        return MapProblem::otherField;
    case 3:
        return MapProblem::noFormation;
    case 4:
        return MapProblem::otherFormation;
    default:
        return MapProblem::none;
    }
}

} // namespace record
