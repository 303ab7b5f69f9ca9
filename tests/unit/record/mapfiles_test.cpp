// A choice of field and formation checked against a content folder: names
// that would be paths, missing files and files of another content.
#include "record/mapfiles.h"

#include "record/record.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch content folder with copies of the game's wide field and attack
// formation, under their own names.
class MapFolder : public ::testing::Test {
protected:
    // The folder name carries the process id so concurrent test runs do not collide. It is removed
    // first in case a killed run left it behind. The copies come from the relative Data folder, so
    // the tests must run where Data is. describeMap fills `choice` with the names and the hashes
    // of their files, and every test starts from that choice.
    void SetUp() override {
        dir = (fs::temp_directory_path() / ("unit_mapfiles_" + std::to_string(::getpid()))).string();
        fs::remove_all(dir);
        fs::create_directories(dir + "/playgrounds");
        fs::create_directories(dir + "/arrangements");
        fs::copy_file("Data/playgrounds/wide.form", dir + "/playgrounds/wide.form");
        fs::copy_file("Data/arrangements/attack.arr", dir + "/arrangements/attack.arr");
        std::string error;
        ASSERT_TRUE(record::describeMap(dir, "wide", "attack", choice, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    MapChoice choice;
};

// The hash kept in the choice is the raw bytes of hashFile's result. The same choice passes in
// Data and in the copy, because a file is matched by name and content, not by folder. Passing a
// MapFiles pointer also yields the two paths.
TEST_F(MapFolder, TheFilesOfAChoiceAreFoundByNameAndHash) {
    EXPECT_EQ(choice.field, "wide");
    EXPECT_EQ(choice.fieldHash.size(), mapHashBytes);
    record::Hash h{};
    ASSERT_TRUE(record::hashFile("Data/playgrounds/wide.form", h));
    EXPECT_EQ(choice.fieldHash, std::string(h.begin(), h.end()));
    // The same bytes in the game's own folder.
    EXPECT_EQ(record::checkMap("Data", choice), record::MapProblem::none);
    record::MapFiles files;
    ASSERT_EQ(record::checkMap(dir, choice, &files), record::MapProblem::none);
    EXPECT_EQ(files.form, dir + "/playgrounds/wide.form");
    EXPECT_EQ(files.arrangement, dir + "/arrangements/attack.arr");
}

// Each case alters a copy of the good choice. A single flipped bit in a hash turns a "no such"
// problem into an "other" one. A directory named like a field file is reported as noField, the
// same as no file at all.
TEST_F(MapFolder, MissingOrOtherFilesAreToldApart) {
    struct Case {
        const char* what;
        std::function<void(MapChoice&)> change;
        record::MapProblem expected;
        const char* text;
    };
    const Case cases[] = {
        {"no such field", [](MapChoice& c) { c.field = "columns"; }, record::MapProblem::noField,
         "the field 'columns' is not in this game"},
        {"the field's hash", [](MapChoice& c) { c.fieldHash[0] ^= 1; }, record::MapProblem::otherField,
         "the field 'wide' in this game is a different file"},
        {"no such formation", [](MapChoice& c) { c.formation = "defence"; }, record::MapProblem::noFormation,
         "the formation 'defence' is not in this game"},
        {"the formation's hash", [](MapChoice& c) { c.formationHash[31] ^= 0x80; },
         record::MapProblem::otherFormation, "the formation 'attack' in this game is a different file"},
        {"a folder of the field's name", [](MapChoice& c) { c.field = "adir"; }, record::MapProblem::noField,
         "the field 'adir' is not in this game"},
    };
    fs::create_directories(dir + "/playgrounds/adir.form");
    for (const Case& c : cases) {
        MapChoice changed = choice;
        c.change(changed);
        const record::MapProblem p = record::checkMap(dir, changed);
        EXPECT_EQ(p, c.expected) << c.what;
        EXPECT_EQ(record::mapProblemText(p, changed, "this game"), c.text) << c.what;
    }
    // A file edited after the choice was made is another file.
    std::ofstream(dir + "/playgrounds/wide.form", std::ios::app) << "; edited\n";
    // checkMap hashes the file again, so one appended line makes the same name another field.
    EXPECT_EQ(record::checkMap(dir, choice), record::MapProblem::otherField);
}

// outside.form exists, so a name such as ../outside would reach a real file. Getting badName
// proves the name is refused before any lookup. The refusal must come from validMapName,
// MapChoice::valid, checkMap (for a field or a formation) and describeMap, each of which fails and
// gives an error. Lengths 1 and 32 and the characters of Wide-2_b pass, while 33 characters fail.
TEST_F(MapFolder, NamesThatWouldBePathsAreRefusedBeforeAnyFileIsOpened) {
    // A file outside the content folders that a path name could reach.
    std::ofstream(dir + "/outside.form") << "width=1\n";
    const std::string bad[] = {"",
                               "../outside",
                               "..",
                               "/etc/passwd",
                               "playgrounds/wide",
                               "a\\b",
                               "wide.form",
                               " wide",
                               "wide\n",
                               std::string("wi\0de", 5),
                               "\xc3\xa9t\xc3\xa9",
                               std::string(33, 'a')};
    for (const std::string& name : bad) {
        EXPECT_FALSE(validMapName(name)) << name;
        MapChoice c = choice;
        c.field = name;
        EXPECT_FALSE(c.valid()) << name;
        EXPECT_EQ(record::checkMap(dir, c), record::MapProblem::badName) << name;
        c = choice;
        c.formation = name;
        EXPECT_EQ(record::checkMap(dir, c), record::MapProblem::badName) << name;
        MapChoice out;
        std::string error;
        EXPECT_FALSE(record::describeMap(dir, name, "attack", out, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    for (const std::string& good : {std::string("a"), std::string(32, 'z'), std::string("Wide-2_b")})
        EXPECT_TRUE(validMapName(good)) << good;
    // A hash must be whole.
    for (size_t n : {size_t(0), size_t(31), size_t(33)}) {
        MapChoice c = choice;
        c.fieldHash.resize(n, 'x');
        EXPECT_FALSE(c.valid()) << n;
        EXPECT_EQ(record::checkMap(dir, c), record::MapProblem::badName) << n;
    }
}

// The error quotes the name that has no file, whether it is the field or the formation.
TEST_F(MapFolder, AMissingFileCannotBeDescribed) {
    MapChoice out;
    std::string error;
    EXPECT_FALSE(record::describeMap(dir, "columns", "attack", out, error));
    EXPECT_NE(error.find("'columns'"), std::string::npos) << error;
    EXPECT_FALSE(record::describeMap(dir, "wide", "defence", out, error));
    EXPECT_NE(error.find("'defence'"), std::string::npos) << error;
}

// Loading places the formation on the chosen field, with piece 10 exactly at half the table's
// width and height. Rewriting the arrangement with count=1 must fail with an error that names the
// 11 pieces expected.
TEST_F(MapFolder, TheFormationStandsOnTheChosenFieldsCentreSpot) {
    record::MapFiles files;
    ASSERT_EQ(record::checkMap(dir, choice, &files), record::MapProblem::none);
    World w;
    std::string error;
    ASSERT_TRUE(record::loadMapWorld(files, w, error)) << error;
    ASSERT_EQ(w.dibs.size(), 11u);
    EXPECT_EQ(w.dibs[10].mpos.x, 0.5 * w.table.width);
    EXPECT_EQ(w.dibs[10].mpos.y, 0.5 * w.table.height);
    // A formation of another count of pieces does not load.
    std::ofstream(files.arrangement, std::ios::trunc)
        << "count=1\ngroup=0\nr=10\nm=1\nmpos=(1, 1, 0)\nvel=(0, 0, 0)\n"
           "cdist=1\nfi=0\nw=0\n";
    EXPECT_FALSE(record::loadMapWorld(files, w, error));
    EXPECT_NE(error.find("11 pieces"), std::string::npos) << error;
}

// The four problems a guest can have each map to a code that a MapDecline accepts and that maps
// back to the same problem. badName gets code 0, and MapDecline refuses 0 and 5.
TEST(MapDeclines, EveryProblemAGuestMayHaveGoesOverTheWireAndBack) {
    for (record::MapProblem p : {record::MapProblem::noField, record::MapProblem::otherField,
                                 record::MapProblem::noFormation, record::MapProblem::otherFormation}) {
        const uint32_t code = record::declineCode(p);
        EXPECT_TRUE((MapDecline{1, code}.valid()));
        EXPECT_EQ(record::problemOfDecline(code), p);
    }
    EXPECT_EQ(record::declineCode(record::MapProblem::badName), 0u);
    EXPECT_FALSE((MapDecline{1, 0}.valid()));
    EXPECT_FALSE((MapDecline{1, 5}.valid()));
}

} // namespace
