/*
 * Reads a field and an arrangement into a World, either the default files (load) or a host's
 * checked map choice (loadChoice). Both end in take, which measures the halves, copies the first
 * ten piece radii, keeps the whole world as the kick-off and hashes both files. refusal then
 * judges a player's readied placement against those halves and radii, so one of the loads must
 * succeed first.
 */
#include "server/fieldrules.h"

#include "sim/world.h"

#include <cmath>

bool FieldRules::load(const std::string& dataDir, std::string& error) {
    World world;
    std::string form = dataDir + "/playgrounds/default.form";
    std::string arr = dataDir + "/arrangements/default.arr";
    if (!world.loadForm(form.c_str())) {
        error = "cannot load the field " + form;
        return false;
    }
    // At least ten pieces are required because take and refusal read radius for indices 0 to 9.
    if (!world.loadArrangement(arr.c_str()) || world.dibs.size() < 10) {
        error = "cannot load the arrangement " + arr;
        return false;
    }
    if (world.table.points.empty()) {
        error = "the field " + form + " has no points";
        return false;
    }
    // Set before take, which builds the magic path from it; choice is reset to mark the default
    // field.
    this->dataDir = dataDir;
    choice.reset();
    return take(world, form, arr, error);
}

bool FieldRules::loadChoice(const std::string& dataDir, const MapChoice& wanted, record::MapProblem& problem,
                            std::string& error) {
    record::MapFiles files;
    // checkMap fills files only for a valid choice; any problem other than none is turned into the
    // player's text and nothing is loaded.
    problem = record::checkMap(dataDir, wanted, &files);
    if (problem != record::MapProblem::none) {
        error = record::mapProblemText(problem, wanted, "the server");
        return false;
    }
    World world;
    if (!record::loadMapWorld(files, world, error))
        return false;
    this->dataDir = dataDir;
    choice = wanted;
    return take(world, files.form, files.arrangement, error);
}

bool FieldRules::take(const World& world, const std::string& form, const std::string& arr,
                      std::string& error) {
    // A failed measurement leaves radius, kickOff and the hashes as they were.
    if (!halves.measure(world)) {
        error = "the field " + form + " has no points, or the arrangement fewer than ten pieces";
        return false;
    }
    for (int i = 0; i < 10; ++i)
        radius[i] = world.dibs[i].r;
    kickOff = world;
    magic = dataDir + "/Magic/Magic.txt";
    if (!record::hashFile(form, formHash) || !record::hashFile(arr, arrangementHash)) {
        error = "cannot read " + form + " or " + arr;
        return false;
    }
    return true;
}

// Side 1 owns pieces 0-4, any other side 5-9; seen is indexed from that first piece, so index 7 on
// side 2 marks seen[2]. The first failure found is the reason returned.
std::string FieldRules::refusal(int side, const std::vector<PiecePosition>& pieces) const {
    if (pieces.size() != 5)
        return "Ready refused: place exactly your five pieces";
    uint32_t first = side == 1 ? 0 : 5;
    bool seen[5] = {false, false, false, false, false};
    for (const PiecePosition& p : pieces) {
        if (p.index < first || p.index >= first + 5)
            return "Ready refused: piece " + std::to_string(p.index) + " is not yours";
        if (seen[p.index - first])
            return "Ready refused: piece " + std::to_string(p.index) + " placed twice";
        seen[p.index - first] = true;
        double x = p.position.x, y = p.position.y, r = radius[p.index];
        // Checked before placement so no NaN or infinity reaches the half test.
        if (!std::isfinite(x) || !std::isfinite(y))
            return "Ready refused: a position is not a number";
        switch (halves.placement(side, x, y, r)) {
        case Halves::Placement::offTable:
            return "Ready refused: piece " + std::to_string(p.index) + " is off the table";
        case Halves::Placement::otherHalf:
            return "Ready refused: piece " + std::to_string(p.index) + " is not on your half";
        case Halves::Placement::ok:
            break;
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t j = i + 1; j < pieces.size(); ++j) {
            double dx = pieces[i].position.x - pieces[j].position.x,
                   dy = pieces[i].position.y - pieces[j].position.y;
            double rr = radius[pieces[i].index] + radius[pieces[j].index];
            // Strictly less, so touching pieces pass: radii 1 and 1 at distance 2 give 4 < 4,
            // false.
            if (dx * dx + dy * dy < rr * rr)
                return "Ready refused: pieces " + std::to_string(pieces[i].index) + " and " +
                       std::to_string(pieces[j].index) + " overlap";
        }
    return std::string();
}
