// The shipped fields, formations, spells and computer-player tuning load with
// the game's own readers and describe tables that play, in every combination.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "contenttest.h"
#include "sim/fieldcatalog.h"
#include "sim/intellect.h"
#include "sim/spells/clallspell.h"
#include "sim/spells/clspell.h"
#include "sim/world.h"

namespace {

// Loads one field and one formation under a LogCapture, so log holds exactly the messages that the
// two loads and the centring produced; what labels failures.
struct LoadedWorld {
    World world;
    bool formOk = false, arrOk = false;
    std::string log;
    std::string what;
    LoadedWorld(const std::string& field = "default", const std::string& formation = "default")
        : what(field + " + " + formation) {
        LogCapture capture;
        formOk = world.loadForm(fieldPath("Data", field).c_str());
        arrOk = world.loadArrangement(formationPath("Data", formation).c_str());
        // As the game places a formation on a table of another size.
        centreOnField(world);
        log = capture.messages();
    }
};

// Built on the first call and shared by every test that calls it; a test that must change the
// world takes a copy.
const LoadedWorld& shipped() {
    static LoadedWorld w;
    return w;
}

const char* const shippedFields[] = {"default", "columns", "wide"};
const char* const shippedFormations[] = {"default", "attack", "defence"};

// Every field with every formation.
const std::vector<LoadedWorld>& everyCombination() {
    // Nine worlds in field-major order: every formation for "default", then for "columns", then
    // for "wide", built once per run.
    static const std::vector<LoadedWorld> all = [] {
        std::vector<LoadedWorld> v;
        for (const char* field : shippedFields)
            for (const char* formation : shippedFormations)
                v.emplace_back(field, formation);
        return v;
    }();
    return all;
}

// Points that no wall ends at: columns standing free on the table.
std::vector<Point> freeColumns(const Table& t) {
    // A point is free only if no wall names its index as A or B; the cost is the number of points
    // times the number of walls.
    std::vector<Point> out;
    for (size_t i = 0; i < t.points.size(); ++i) {
        bool onWall = false;
        for (const Wall& w : t.walls)
            onWall = onWall || w.A == i || w.B == i;
        if (!onWall)
            out.push_back(t.points[i]);
    }
    return out;
}

double distanceToSegment(double px, double py, const Point& a, const Point& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    // t is where p projects onto the line through a and b, as a fraction of the segment, and the
    // clamp to [0, 1] takes the nearer end when the projection falls outside. For a = (0,0), b =
    // (10,0), p = (15,3): t = 1.5, clamped to 1, giving hypot(5, 3) ≈ 5.83.
    double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

} // namespace

TEST(ShippedField, LoadsWithoutMessages) {
    EXPECT_TRUE(shipped().formOk);
    EXPECT_TRUE(shipped().arrOk);
    // An empty string means no <pre> block was logged during the load.
    EXPECT_EQ(shipped().log, "");
    for (const LoadedWorld& w : everyCombination()) {
        EXPECT_TRUE(w.formOk) << w.what;
        EXPECT_TRUE(w.arrOk) << w.what;
        EXPECT_EQ(w.log, "") << w.what;
    }
}

TEST(ShippedField, TheChoiceOffersThreeFieldsAndThreeFormationsAndNothingBroken) {
    LogCapture capture;
    FieldCatalog c = scanFieldCatalog("Data");
    // The expected list puts default first, ahead of the alphabetically earlier columns.
    EXPECT_EQ(c.fields, (std::vector<std::string>{"default", "columns", "wide"}));
    EXPECT_EQ(c.formations, (std::vector<std::string>{"default", "attack", "defence"}));
    EXPECT_TRUE(c.broken.empty()) << c.broken.front();
    EXPECT_EQ(capture.messages(), "");
}

TEST(ShippedField, TheFieldsDifferAsTheirNamesSay) {
    // Returns the x distance between the ends of the first pass-ball wall, or 0 when the table has
    // none.
    const auto mouthWidth = [](const Table& t) {
        for (const Wall& w : t.walls)
            if (w.flag == kWallPassBall)
                return std::fabs(t.points[w.A].x - t.points[w.B].x);
        return 0.0;
    };
    const LoadedWorld standard("default"), columns("columns"), wide("wide");
    EXPECT_TRUE(freeColumns(standard.world.table).empty());
    const std::vector<Point> four = freeColumns(columns.world.table);
    // ASSERT ends the test here, so the loop below never runs over the wrong count.
    ASSERT_EQ(four.size(), 4u);
    // For a height of 1200 the midfield band is y between 300 and 900, exclusive.
    for (const Point& p : four) {
        EXPECT_EQ(p.flag, 0u) << "drawn";
        EXPECT_GT(p.x, 0.0);
        EXPECT_LT(p.x, double(columns.world.table.width));
        // In midfield: nearer the half-way line than either end.
        EXPECT_LT(std::fabs(p.y - columns.world.table.height / 2.0), columns.world.table.height / 4.0);
    }
    // The columns field only adds posts and keeps the standard width; wide is wider but no longer,
    // with a broader mouth.
    EXPECT_EQ(columns.world.table.width, standard.world.table.width);
    EXPECT_GT(wide.world.table.width, standard.world.table.width);
    EXPECT_EQ(wide.world.table.height, standard.world.table.height);
    EXPECT_GT(mouthWidth(wide.world.table), mouthWidth(standard.world.table));
}

TEST(ShippedField, IsClosedAndHasAGoalMouthAtEachEnd) {
    for (const char* field : shippedFields) {
        SCOPED_TRACE(field);
        const LoadedWorld loaded(field);
        const Table& t = loaded.world.table;
        ASSERT_GT(t.width, 0u);
        ASSERT_GT(t.height, 0u);
        // operator[] inserts 0 for a point not yet seen, so a point that no wall names reads as
        // degree 0 below.
        std::map<uint32_t, int> degree;
        int mouths[2] = {0, 0};
        for (const Wall& w : t.walls) {
            // Both indices are checked before they are used to index points.
            ASSERT_LT(w.A, t.points.size());
            ASSERT_LT(w.B, t.points.size());
            ++degree[w.A];
            ++degree[w.B];
            const Point &a = t.points[w.A], &b = t.points[w.B];
            if (w.flag == kWallPassBall) {
                // A mouth lies on an end line, between two drawn posts.
                ASSERT_EQ(a.y, b.y);
                ASSERT_TRUE(a.y == 0.0 || a.y == t.height) << "mouth at y = " << a.y;
                // Index 0 counts the mouth on y = 0, and index 1 the mouth on y = height.
                ++mouths[a.y == 0.0 ? 0 : 1];
                EXPECT_EQ(a.flag, 0u);
                EXPECT_EQ(b.flag, 0u);
                EXPECT_GT(std::fabs(a.x - b.x), 150.0) << "goal mouth too narrow for the ball and a keeper";
            }
        }
        EXPECT_EQ(mouths[0], 1);
        EXPECT_EQ(mouths[1], 1);
        // Every point ends exactly two walls, the boundary is one closed loop, or
        // none: a column standing free on the table.
        for (size_t i = 0; i < t.points.size(); ++i) {
            const int d = degree[static_cast<uint32_t>(i)];
            EXPECT_TRUE(d == 2 || d == 0) << "point " << i << " ends " << d << " walls";
            if (d == 0) {
                EXPECT_GT(t.points[i].x, 0.0) << "point " << i;
                EXPECT_LT(t.points[i].x, double(t.width)) << "point " << i;
                EXPECT_GT(t.points[i].y, 0.0) << "point " << i;
                EXPECT_LT(t.points[i].y, double(t.height)) << "point " << i;
            }
        }
        // The four corners are columns.
        for (auto corner :
             {std::make_pair(0.0, 0.0), std::make_pair(double(t.width), 0.0),
              std::make_pair(double(t.width), double(t.height)), std::make_pair(0.0, double(t.height))}) {
            bool found = false;
            for (const Point& p : t.points)
                found = found || (p.x == corner.first && p.y == corner.second && p.flag == 0);
            EXPECT_TRUE(found) << corner.first << ", " << corner.second;
        }
    }
}

TEST(ShippedArrangement, KickOffFormationFitsTheTable) {
    for (const LoadedWorld& loaded : everyCombination()) {
        SCOPED_TRACE(loaded.what);
        const World& w = loaded.world;
        // Every later index, the ball at 10 included, relies on this count.
        ASSERT_EQ(w.dibs.size(), 11u);
        const double width = w.table.width, height = w.table.height;
        for (size_t i = 0; i < w.dibs.size(); ++i) {
            const Piece& d = w.dibs[i];
            // Indices 0 to 4 are group 1, 5 to 9 group 2, and 10 is the ball in group 0; for
            // example i = 7 gives group 2.
            const int expectedGroup = i < 5 ? 1 : (i < 10 ? 2 : 0);
            EXPECT_EQ(d.group, expectedGroup) << "piece " << i;
            EXPECT_GE(d.cdist, 0.0);
            // The centre-of-mass offset must stay under a quarter of the radius.
            EXPECT_LT(d.cdist, d.r * 0.25) << "piece " << i << ": centre of mass too far off";
            EXPECT_EQ(d.vel.x, 0.0);
            EXPECT_EQ(d.vel.y, 0.0);
            // Clear of every wall band and column, and of every other piece.
            const double reach = d.r + d.cdist;
            for (const Wall& wall : w.table.walls)
                EXPECT_GT(
                    distanceToSegment(d.mpos.x, d.mpos.y, w.table.points[wall.A], w.table.points[wall.B]),
                    reach + 5.0)
                    << "piece " << i;
            for (const Point& c : freeColumns(w.table))
                EXPECT_GT(std::hypot(d.mpos.x - c.x, d.mpos.y - c.y), reach + 40.0)
                    << "piece " << i << " on a column";
            // Starting j at i + 1 checks each pair once.
            for (size_t j = i + 1; j < w.dibs.size(); ++j) {
                const Piece& e = w.dibs[j];
                EXPECT_GT(std::hypot(d.mpos.x - e.mpos.x, d.mpos.y - e.mpos.y), reach + e.r + e.cdist + 20.0)
                    << "pieces " << i << " and " << j;
            }
            // Each side starts in its own half.
            if (expectedGroup == 1) {
                // Group 1 must sit below the half-way line in y and group 2 above it; the ball in
                // group 0 is checked separately.
                EXPECT_LT(d.mpos.y, height / 2);
            } else if (expectedGroup == 2) {
                EXPECT_GT(d.mpos.y, height / 2);
            }
        }
        const Piece& ball = w.dibs[10];
        EXPECT_DOUBLE_EQ(ball.mpos.x, width / 2);
        EXPECT_DOUBLE_EQ(ball.mpos.y, height / 2);
        EXPECT_EQ(ball.cdist, 0.0);
        // The goalkeepers stand in front of their own goal mouths.
        EXPECT_LT(w.dibs[0].mpos.y, 150.0);
        EXPECT_GT(w.dibs[5].mpos.y, height - 150.0);
        // Both keepers stand exactly on the centre line x = width / 2.
        EXPECT_DOUBLE_EQ(w.dibs[0].mpos.x, width / 2);
        EXPECT_DOUBLE_EQ(w.dibs[5].mpos.x, width / 2);
    }
}

TEST(ShippedSpells, FastSlowFreezeAndMinesWithAscendingLevels) {
    LogCapture capture;
    // A copy, so the spells get their own world and the shared one stays unchanged.
    World world = shipped().world;
    ClAllSpell spells(world);
    EXPECT_EQ(spells.loadResult(), ClAllSpell::LoadResult::Ok);
    std::set<std::string> names;
    std::set<char> keys;
    for (auto& s : spells.spells()) {
        names.insert(s->name());
        SCOPED_TRACE(s->name());
        // Each spell needs at least two levels, and begin must rise strictly from one level to the
        // next.
        ASSERT_GE(s->levels.size(), 2u);
        for (size_t i = 1; i < s->levels.size(); ++i)
            EXPECT_GT(s->levels[i].begin, s->levels[i - 1].begin);
        // The player starts at level 7: some level is open and it is the one cast.
        EXPECT_TRUE(s->levelValid());
        EXPECT_LE(s->levels[static_cast<size_t>(s->currentLevel)].begin, 7);
        for (auto& l : s->levels) {
            // Every level costs from 1 to 100 mana and has a positive cooldown and a positive
            // action time.
            EXPECT_GT(l.cost_mana, 0);
            EXPECT_LE(l.cost_mana, 100);
            EXPECT_GT(l.cooldown, 0.0f);
            EXPECT_GT(l.time_action, 0.0f);
            if (s->placesMines()) {
                // Big enough to see and to meet, smaller than a piece; deadly; a few a side.
                EXPECT_GE(l.radial, 12.0f);
                EXPECT_LT(l.radial, 30.0f);
                EXPECT_GE(l.damage, 100.0f);
                EXPECT_GE(l.max, 1);
                EXPECT_LE(l.max, 3);
            } else {
                EXPECT_GT(l.radial, 60.0f) << "range must reach past a neighbouring piece";
                EXPECT_GT(l.mass, 0.0f);
            }
        }
        // teamMask must name at least one team.
        EXPECT_NE(s->teamMask, 0);
        // A mine is laid by the player, from no piece.
        EXPECT_EQ(s->typeMask == 0, s->placesMines());
        // Keys the camera and the game already use would never reach the spell.
        EXPECT_EQ(std::string("WASDEQCFGHJTUY12345").find(s->key), std::string::npos) << s->key;
        // insert returns false in second on a repeat, so no two spells may share a key.
        EXPECT_TRUE(keys.insert(s->key).second);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Fast", "Slow", "Freeze", "Mines"}));
    EXPECT_EQ(capture.messages(), "");
}

TEST(ShippedIntellect, TuningIsReadAndFitsTheTable) {
    IntellectTuning tuning;
    // ASSERT, because the checks below mean nothing if the file did not load.
    ASSERT_TRUE(loadIntellectTuning("Data/playgrounds/default.intellect", tuning));
    // A default-built tuning holds the values that remain when a key is missing from the file.
    const IntellectTuning defaults;
    const double width = shipped().world.table.width;
    // Every key is given, so none of the defaults (made for another table) remains.
    EXPECT_NE(tuning.size_min_goal.x, defaults.size_min_goal.x);
    EXPECT_NE(tuning.size_max_goal.x, defaults.size_max_goal.x);
    EXPECT_NE(tuning.size_lose_goal.x, defaults.size_lose_goal.x);
    EXPECT_NE(tuning.radial_defender, defaults.radial_defender);
    EXPECT_NE(tuning.center_add_goal.y, defaults.center_add_goal.y);
    // The goal sizes must nest, with lose < min < max in x and min < max in y, and twice the max
    // width must still fit within the table width.
    EXPECT_LT(tuning.size_lose_goal.x, tuning.size_min_goal.x);
    EXPECT_LT(tuning.size_min_goal.x, tuning.size_max_goal.x);
    EXPECT_LT(tuning.size_min_goal.y, tuning.size_max_goal.y);
    EXPECT_LE(2 * tuning.size_max_goal.x, width);
    // The defender radius must exceed the diameter of piece 2, a group-1 piece.
    EXPECT_GT(tuning.radial_defender, shipped().world.dibs[2].r * 2);
}

// Only files that load, with names that are plain words, are offered; at most
// the given number of each kind is looked at.
TEST(FieldCatalogFiles, BrokenFilesAndOddNamesAreNotOffered) {
    // The process id keeps parallel runs from sharing a folder.
    const std::string dir = "/tmp/zelvik-catalog-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/playgrounds");
    std::filesystem::create_directories(dir + "/arrangements");
    auto copy = [&](const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, dir + "/" + to, std::filesystem::copy_options::overwrite_existing);
    };
    copy("Data/playgrounds/wide.form", "playgrounds/wide.form");
    // These are copies of default under other names: zz-last tests ordering, two words tests the
    // name rule and notes.txt tests the extension filter.
    copy("Data/playgrounds/default.form", "playgrounds/zz-last.form");
    copy("Data/playgrounds/default.form", "playgrounds/default.form");
    copy("Data/playgrounds/default.form", "playgrounds/two words.form");
    // notes.txt lacks the .form extension, so it is expected in neither list.
    copy("Data/playgrounds/default.form", "playgrounds/notes.txt");
    std::ofstream(dir + "/playgrounds/empty.form");
    // The first 60 bytes of a valid field make a file that is cut short.
    std::ofstream(dir + "/playgrounds/cut.form") << readFile("Data/playgrounds/default.form").substr(0, 60);
    copy("Data/arrangements/attack.arr", "arrangements/attack.arr");
    // Ten pieces: no ball to put on the centre spot.
    const std::string arr = readFile("Data/arrangements/default.arr");
    // Cuts the text before the tenth piece's block and lowers the count to match, so the file
    // stays consistent but has no ball; 8 is the length of "count=11".
    std::string tenPieces = arr.substr(0, arr.rfind("; piece 10"));
    tenPieces.replace(tenPieces.find("count=11"), 8, "count=10");
    std::ofstream(dir + "/arrangements/noball.arr") << tenPieces;

    FieldCatalog c;
    {
        // The capture keeps the scan's complaints out of the main log; they are not checked here.
        LogCapture capture;
        c = scanFieldCatalog(dir);
    }
    // Only the three readable .form files with plain names are offered.
    EXPECT_EQ(c.fields, (std::vector<std::string>{"default", "wide", "zz-last"}));
    EXPECT_EQ(c.formations, (std::vector<std::string>{"attack"}));
    std::set<std::string> broken;
    for (const std::string& b : c.broken)
        broken.insert(b.substr(0, b.find(':')));
    EXPECT_EQ(broken, (std::set<std::string>{"empty.form", "cut.form", "two words.form", "noball.arr"}));

    FieldCatalog few;
    {
        LogCapture capture;
        // With a limit of 2 per kind, every file must still end up either offered or reported.
        few = scanFieldCatalog(dir, 2);
    }
    EXPECT_LE(few.fields.size(), 2u) << "at most two looked at";
    EXPECT_EQ(few.fields.size() + few.broken.size(), 7u)
        << "six fields and a formation: each offered or named";

    // The rejected names cover an empty name, a parent path, a dot, a slash, a space and a name of
    // 33 characters.
    for (const char* bad :
         {"", "../default", "a.b", "x/y", "with space", "123456789012345678901234567890123"})
        EXPECT_FALSE(validContentName(bad)) << bad;
    for (const char* good : {"default", "wide-2", "my_field", "A1"})
        EXPECT_TRUE(validContentName(good)) << good;
    // Reached even after a failed EXPECT, because EXPECT does not end the test.
    std::filesystem::remove_all(dir);
}

TEST(FieldCatalogFiles, CentringMovesEveryPieceByTheBallsOffset) {
    World w;
    ASSERT_TRUE(w.loadForm("Data/playgrounds/wide.form"));
    // Loaded without centring, so these are the arrangement's own positions.
    ASSERT_TRUE(w.loadArrangement("Data/arrangements/default.arr"));
    const World before = w;
    centreOnField(w);
    // The shift that brings the ball to the centre; the test requires it to be positive on the
    // wide table.
    const double dx = w.table.width / 2.0 - before.dibs[10].mpos.x;
    EXPECT_GT(dx, 0.0);
    for (size_t i = 0; i < w.dibs.size(); ++i) {
        // Every piece, not only the ball, moves by the same dx, and y is untouched.
        EXPECT_DOUBLE_EQ(w.dibs[i].mpos.x, before.dibs[i].mpos.x + dx) << i;
        EXPECT_DOUBLE_EQ(w.dibs[i].mpos.y, before.dibs[i].mpos.y) << i;
    }
    // On the table it was drawn for, nothing moves.
    World standard;
    ASSERT_TRUE(standard.loadForm("Data/playgrounds/default.form"));
    ASSERT_TRUE(standard.loadArrangement("Data/arrangements/defence.arr"));
    const World unmoved = standard;
    centreOnField(standard);
    for (size_t i = 0; i < standard.dibs.size(); ++i)
        EXPECT_EQ(standard.dibs[i].mpos.x, unmoved.dibs[i].mpos.x);
}
