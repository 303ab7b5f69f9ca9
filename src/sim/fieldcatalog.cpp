/*
 * Lists and loads the field and formation files under a data directory. stems() gathers the stems
 * of one extension's files, putting files over the count limit or with unusable names on the
 * broken list. scanFieldCatalog then loads each remaining file into a fresh World and offers only
 * those that load and pass its size checks. loadFieldAndFormation loads one chosen pair into the
 * caller's World, with "default" standing in for empty names, and centreOnField can then shift the
 * pieces so the ball stands at the table's centre.
 */
#include "sim/fieldcatalog.h"

#include "sim/world.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The ball is piece 10, so an arrangement needs at least eleven pieces to have one.
constexpr std::size_t ballIndex = 10;

// The stems of the files with this extension, sorted, "default" first.
std::vector<std::string> stems(const fs::path& dir, const std::string& extension, std::size_t maxFiles,
                               std::vector<std::string>& broken) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // Errors from opening or advancing the iterator end the loop without an exception, so a
    // missing directory gives an empty list.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != extension)
            continue;
        // The limit counts only accepted names, and every later file over it goes on the broken
        // list; which files are cut depends on the directory's iteration order, not on the sort
        // below.
        if (names.size() >= maxFiles) {
            broken.push_back(p.filename().string() + ": more than " + std::to_string(maxFiles) + " files");
            continue;
        }
        const std::string stem = p.stem().string();
        if (!validContentName(stem)) {
            broken.push_back(p.filename().string() + ": the name must be letters, digits, '-' or '_'");
            continue;
        }
        names.push_back(stem);
    }
    // "default" sorts before every other name; the rest follow in plain byte order, so "Zed" comes
    // before "alpha".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == "default") != (b == "default"))
            return a == "default";
        return a < b;
    });
    return names;
}
} // namespace

bool validContentName(const std::string& name) {
    // Example: "field_1" passes; "a.b" fails on the dot and a 33-character name fails on length,
    // so no separator or dot ever reaches fieldPath or formationPath.
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

std::string fieldPath(const std::string& dataDir, const std::string& name) {
    return dataDir + "/playgrounds/" + name + ".form";
}

std::string formationPath(const std::string& dataDir, const std::string& name) {
    return dataDir + "/arrangements/" + name + ".arr";
}

FieldCatalog scanFieldCatalog(const std::string& dataDir, std::size_t maxFiles) {
    FieldCatalog c;
    for (const std::string& name : stems(fs::path(dataDir) / "playgrounds", ".form", maxFiles, c.broken)) {
        // A fresh World for each file, so one file's contents never carry into the next check.
        World w;
        if (w.loadForm(fieldPath(dataDir, name).c_str()) && w.table.width > 0 && w.table.height > 0)
            c.fields.push_back(name);
        else
            c.broken.push_back(name + ".form: does not load (the log says why)");
    }
    for (const std::string& name : stems(fs::path(dataDir) / "arrangements", ".arr", maxFiles, c.broken)) {
        World w;
        // A formation is offered only when it has a ball piece; a field only when its table has a
        // positive width and height.
        if (w.loadArrangement(formationPath(dataDir, name).c_str()) && w.dibs.size() > ballIndex)
            c.formations.push_back(name);
        else
            c.broken.push_back(name + ".arr: does not load (the log says why)");
    }
    return c;
}

bool loadFieldAndFormation(const std::string& dataDir, const std::string& field, const std::string& formation,
                           World& world, std::string& error) {
    // Names are checked before any path is built; an empty name is allowed here and means
    // "default".
    if (!field.empty() && !validContentName(field)) {
        error = "the match names a field that cannot exist";
        return false;
    }
    if (!formation.empty() && !validContentName(formation)) {
        error = "the match names a formation that cannot exist";
        return false;
    }
    const std::string f = field.empty() ? "default" : field;
    const std::string a = formation.empty() ? "default" : formation;
    // Both loads fill the same world in turn, and the pair is refused unless the arrangement
    // leaves exactly 11 pieces.
    if (!world.loadForm(fieldPath(dataDir, f).c_str()) ||
        !world.loadArrangement(formationPath(dataDir, a).c_str()) || world.dibs.size() != 11) {
        error = "there is no field \"" + f + "\" with the formation \"" + a + "\" here";
        return false;
    }
    return true;
}

void centreOnField(World& world) {
    if (world.dibs.size() <= ballIndex)
        return;
    const MyVector3<double>& ball = world.dibs[ballIndex].mpos;
    // Example: on a 400 by 600 table with the ball at (200, 250) the shift is (0, 50), so every
    // piece moves 50 along y; z is never changed.
    const MyVector3<double> shift(static_cast<double>(world.table.width) / 2.0 - ball.x,
                                  static_cast<double>(world.table.height) / 2.0 - ball.y, 0.0);
    // A ball already on the centre spot leaves every piece untouched.
    if (shift.x == 0.0 && shift.y == 0.0)
        return;
    for (Piece& d : world.dibs)
        d.mpos = d.mpos + shift;
}
