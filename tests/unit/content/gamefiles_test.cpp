// The shipped field, kick-off, spells and computer-player tuning load with the
// game's own readers and describe a table that plays.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "contenttest.h"
#include "sim/Magic/ClAllSpell.h"
#include "sim/Magic/ClSpell.h"
#include "sim/intellect.h"
#include "sim/world.h"

namespace {

// Loads the shipped field and then its kick-off arrangement into one world, keeping each reader's
// success flag and every log message either load wrote.
struct LoadedWorld {
    __world world;
    bool formOk = false, arrOk = false;
    std::string log;
    LoadedWorld() {
        // The capture only collects while it lives, so its messages are read before the
        // constructor ends and the capture goes away.
        LogCapture capture;
        formOk = world.loadForm("Data/playgrounds/default.form");
        arrOk = world.loadArrangement("Data/arrangements/default.arr");
        log = capture.messages();
    }
};

// The function-local static loads the files once, on the first call, and every test after that
// reads the same world through a const reference.
const LoadedWorld& shipped() {
    static LoadedWorld w;
    return w;
}

// Projects the point onto the line through a and b and clamps the parameter t to [0, 1], so the
// nearest point lies on the segment itself. For example, with a = (0, 0), b = (10, 0) and p = (15,
// 3), t = 1.5 clamps to 1 and the distance is hypot(5, 3) ≈ 5.83.
double distanceToSegment(double px, double py, const __point& a, const __point& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

} // namespace

TEST(ShippedField, LoadsWithoutMessages) {
    EXPECT_TRUE(shipped().formOk);
    EXPECT_TRUE(shipped().arrOk);
    EXPECT_EQ(shipped().log, "");
}

TEST(ShippedField, IsClosedAndHasAGoalMouthAtEachEnd) {
    const __table& t = shipped().world.table;
    ASSERT_GT(t.width, 0u);
    ASSERT_GT(t.height, 0u);
    // Counts how many walls end at each point index; a point that no wall uses reads as 0 through
    // the map's default.
    std::map<uint32_t, int> degree;
    int mouths[2] = {0, 0};
    for (const __wall& w : t.walls) {
        // Both indices are asserted before points is indexed, so a bad index stops the test rather
        // than reading out of range.
        ASSERT_LT(w.A, t.points.size());
        ASSERT_LT(w.B, t.points.size());
        ++degree[w.A];
        ++degree[w.B];
        const __point &a = t.points[w.A], &b = t.points[w.B];
        // Walls flagged kWallPassBall are the goal mouths; they are the only walls given the extra
        // checks.
        if (w.flag == kWallPassBall) {
            // A mouth lies on an end line, between two drawn posts.
            ASSERT_EQ(a.y, b.y);
            ASSERT_TRUE(a.y == 0.0 || a.y == t.height) << "mouth at y = " << a.y;
            // Slot 0 counts mouths on the y = 0 end line and slot 1 those on the y = height line.
            ++mouths[a.y == 0.0 ? 0 : 1];
            EXPECT_EQ(a.flag, 0u);
            EXPECT_EQ(b.flag, 0u);
            EXPECT_GT(std::fabs(a.x - b.x), 150.0) << "goal mouth too narrow for the ball and a keeper";
        }
    }
    EXPECT_EQ(mouths[0], 1);
    EXPECT_EQ(mouths[1], 1);
    // Every point ends exactly two walls: the boundary is one closed loop.
    for (size_t i = 0; i < t.points.size(); ++i)
        EXPECT_EQ(degree[static_cast<uint32_t>(i)], 2) << "point " << i;
    // The four corners are columns.
    for (auto corner : {std::make_pair(0.0, 0.0), std::make_pair(double(t.width), 0.0),
                        std::make_pair(double(t.width), double(t.height)), std::make_pair(0.0, double(t.height))}) {
        bool found = false;
        for (const __point& p : t.points)
            found = found || (p.x == corner.first && p.y == corner.second && p.flag == 0);
        EXPECT_TRUE(found) << corner.first << ", " << corner.second;
    }
}

TEST(ShippedArrangement, KickOffFormationFitsTheTable) {
    const __world& w = shipped().world;
    ASSERT_EQ(w.dibs.size(), 11u);
    const double width = w.table.width, height = w.table.height;
    for (size_t i = 0; i < w.dibs.size(); ++i) {
        const __dib& d = w.dibs[i];
        // Indices 0-4 are one side (group 1), 5-9 the other (group 2) and 10 is the ball (group
        // 0); for example, i = 7 expects 2.
        const int expectedGroup = i < 5 ? 1 : (i < 10 ? 2 : 0);
        EXPECT_EQ(d.group, expectedGroup) << "piece " << i;
        EXPECT_GE(d.cdist, 0.0);
        EXPECT_LT(d.cdist, d.r * 0.25) << "piece " << i << ": centre of mass too far off";
        EXPECT_EQ(d.vel.x, 0.0);
        EXPECT_EQ(d.vel.y, 0.0);
        // Clear of every wall band and column, and of every other piece.
        const double reach = d.r + d.cdist;
        for (const __wall& wall : w.table.walls)
            EXPECT_GT(distanceToSegment(d.mpos.x, d.mpos.y, w.table.points[wall.A], w.table.points[wall.B]), reach + 5.0)
                << "piece " << i;
        // Starting j at i + 1 checks each pair of pieces once.
        for (size_t j = i + 1; j < w.dibs.size(); ++j) {
            const __dib& e = w.dibs[j];
            EXPECT_GT(std::hypot(d.mpos.x - e.mpos.x, d.mpos.y - e.mpos.y), reach + e.r + e.cdist + 20.0)
                << "pieces " << i << " and " << j;
        }
        // Each side starts in its own half.
        if (expectedGroup == 1) {
            EXPECT_LT(d.mpos.y, height / 2);
        } else if (expectedGroup == 2) {
            EXPECT_GT(d.mpos.y, height / 2);
        }
    }
    const __dib& ball = w.dibs[10];
    EXPECT_DOUBLE_EQ(ball.mpos.x, width / 2);
    EXPECT_DOUBLE_EQ(ball.mpos.y, height / 2);
    EXPECT_EQ(ball.cdist, 0.0);
    // The goalkeepers stand in front of their own goal mouths.
    EXPECT_LT(w.dibs[0].mpos.y, 150.0);
    EXPECT_GT(w.dibs[5].mpos.y, height - 150.0);
    EXPECT_DOUBLE_EQ(w.dibs[0].mpos.x, width / 2);
    EXPECT_DOUBLE_EQ(w.dibs[5].mpos.x, width / 2);
}

TEST(ShippedSpells, FastSlowAndFreezeWithAscendingLevels) {
    LogCapture capture;
    // Works on a copy, so whatever ClAllSpell does with the world leaves the shared shipped()
    // world as loaded.
    __world world = shipped().world;
    ClAllSpell spells(world);
    EXPECT_EQ(spells.loadResult(), ClAllSpell::LoadResult::Ok);
    std::set<std::string> names;
    std::set<char> keys;
    for (auto& s : spells.spells()) {
        names.insert(s->name());
        SCOPED_TRACE(s->name());
        ASSERT_GE(s->levels.size(), 2u);
        for (size_t i = 1; i < s->levels.size(); ++i)
            EXPECT_GT(s->levels[i].begin, s->levels[i - 1].begin);
        // The player starts at level 7: some level is open and it is the one cast.
        EXPECT_TRUE(s->levelValid());
        // currentLevel, cast to size_t, picks the level in use; its begin must be at most 7, the
        // starting level.
        EXPECT_LE(s->levels[static_cast<size_t>(s->currentLevel)].begin, 7);
        for (auto& l : s->levels) {
            EXPECT_GT(l.cost_mana, 0);
            EXPECT_LE(l.cost_mana, 100);
            EXPECT_GT(l.cooldown, 0.0f);
            EXPECT_GT(l.time_action, 0.0f);
            EXPECT_GT(l.radial, 60.0f) << "range must reach past a neighbouring piece";
            EXPECT_GT(l.mass, 0.0f);
        }
        EXPECT_NE(s->teamMask, 0);
        EXPECT_NE(s->typeMask, 0);
        // Keys the camera and the game already use would never reach the spell.
        EXPECT_EQ(std::string("WASDEQCFGHJTUY12345").find(s->key), std::string::npos) << s->key;
        // insert reports false for a key already taken, so no two spells may share a key.
        EXPECT_TRUE(keys.insert(s->key).second);
    }
    // Comparing sets checks the three names regardless of the order the spells were loaded in.
    EXPECT_EQ(names, (std::set<std::string>{"Fast", "Slow", "Freeze"}));
    EXPECT_EQ(capture.messages(), "");
}

TEST(ShippedIntellect, TuningIsReadAndFitsTheTable) {
    IntellectTuning tuning;
    // ASSERT stops the test here if the file fails to read, so no value is checked against a
    // failed load.
    ASSERT_TRUE(loadIntellectTuning("Data/playgrounds/default.intellect", tuning));
    const IntellectTuning defaults;
    const double width = shipped().world.table.width;
    // Every key is given, so none of the defaults (made for another table) remains.
    EXPECT_NE(tuning.size_min_goal.x, defaults.size_min_goal.x);
    EXPECT_NE(tuning.size_max_goal.x, defaults.size_max_goal.x);
    EXPECT_NE(tuning.size_lose_goal.x, defaults.size_lose_goal.x);
    EXPECT_NE(tuning.radial_defender, defaults.radial_defender);
    EXPECT_NE(tuning.center_add_goal.y, defaults.center_add_goal.y);
    // The goal sizes must grow in order: lose below min below max.
    EXPECT_LT(tuning.size_lose_goal.x, tuning.size_min_goal.x);
    EXPECT_LT(tuning.size_min_goal.x, tuning.size_max_goal.x);
    EXPECT_LT(tuning.size_min_goal.y, tuning.size_max_goal.y);
    EXPECT_LE(2 * tuning.size_max_goal.x, width);
    // dibs[2] is a group-1 piece; the defender radius must exceed its diameter.
    EXPECT_GT(tuning.radial_defender, shipped().world.dibs[2].r * 2);
}
