// The shipped field and kick-off play well in the headless match runner: shots
// score at both ends, and a minute of the computer players keeps every piece
// on the table and ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contenttest.h"
#include "sim/world.h"

namespace {

struct PieceState {
    int i;
    double x, y;
};

std::string runSim(const std::string& args) {
    const std::string sim = std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-sim";
    std::string out;
    FILE* p = popen((sim + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

double numberAfter(const std::string& s, size_t& pos, const char* key) {
    pos = s.find(key, pos);
    if (pos == std::string::npos)
        return 0;
    pos += std::string(key).size();
    return std::strtod(s.c_str() + pos, nullptr);
}

// Pieces of every "states" line of the runner's output.
std::vector<std::vector<PieceState>> statesOf(const std::string& out) {
    std::vector<std::vector<PieceState>> all;
    size_t line = 0;
    while ((line = out.find("\"states\"", line)) != std::string::npos) {
        size_t end = out.find('\n', line);
        std::string s = out.substr(line, end - line);
        std::vector<PieceState> pieces;
        size_t pos = 0;
        while (s.find("\"i\":", pos) != std::string::npos) {
            PieceState p;
            p.i = static_cast<int>(numberAfter(s, pos, "\"i\":"));
            p.x = numberAfter(s, pos, "\"x\":");
            p.y = numberAfter(s, pos, "\"y\":");
            pieces.push_back(p);
        }
        all.push_back(pieces);
        line = end;
    }
    return all;
}

bool haveSim() {
    return fileExists(std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-sim");
}

} // namespace

TEST(ShippedTablePlay, AHardShotScoresAtEitherEnd) {
    if (!haveSim())
        GTEST_SKIP() << "the match runner was not built in this build tree";
    // A full-strength shot from the centre spot past the pieces, with nobody moving to stop it.
    std::string up = runSim("--ai 0 --until 5 --kick 0.1:10:-74:494 --events");
    EXPECT_NE(up.find("\"goal\":1,\"score\":[1,0]"), std::string::npos) << up;
    std::string down = runSim("--ai 0 --until 5 --kick 0.1:10:74:-494 --events");
    EXPECT_NE(down.find("\"score\":[0,1]"), std::string::npos) << down;
}

TEST(ShippedTablePlay, AMinuteOfComputerPlayersKeepsPiecesOnTheTable) {
    if (!haveSim())
        GTEST_SKIP() << "the match runner was not built in this build tree";
    World world;
    ASSERT_TRUE(world.loadForm("Data/playgrounds/default.form"));
    ASSERT_TRUE(world.loadArrangement("Data/arrangements/default.arr"));
    const double w = world.table.width, h = world.table.height;
    // Set the play going, then leave it to the goalkeepers and defenders.
    std::string out = runSim("--ai 1 --until 60 --kick 0.1:10:-74:494 --kick 0.1:1:-200:300 --kick "
                             "0.2:6:250:-250 --states-every 1");
    auto states = statesOf(out);
    ASSERT_GE(states.size(), 60u) << out.substr(0, 2000);
    for (auto& pieces : states) {
        ASSERT_EQ(pieces.size(), world.dibs.size());
        for (const PieceState& p : pieces) {
            if (p.i == 10)
                continue; // the ball leaves through the goal mouths
            const double r = world.dibs[static_cast<size_t>(p.i)].r;
            EXPECT_GE(p.x, r) << "piece " << p.i;
            EXPECT_LE(p.x, w - r) << "piece " << p.i;
            EXPECT_GE(p.y, r) << "piece " << p.i;
            EXPECT_LE(p.y, h - r) << "piece " << p.i;
        }
    }
}
