// The score plate's texts stay on the plate and in the window at every window
// size, with names up to the longest the server allows.
#include <gtest/gtest.h>

#include <string>

#include "game/scorelayout.h"

namespace {

// A font whose characters are all 0.55 of the cell height wide, "." a third of that.
int measure(int height, const std::string& text) {
    int w = 0;
    for (char c : text)
        w += c == '.' ? height * 55 / 300 : height * 55 / 100;
    return w;
}

// The plate as the display file places it (620, 8, 360 x 96 at 1600 x 1200), scaled.
ScorePlate plateFor(int windowWidth, int windowHeight) {
    ScorePlate p;
    const double fx = windowWidth / 1600.0, fy = windowHeight / 1200.0;
    p.left = static_cast<int>(fx * 620);
    p.width = static_cast<int>(fx * 360);
    p.top = static_cast<int>(fy * 8);
    p.height = static_cast<int>(fy * 96);
    p.windowWidth = windowWidth;
    return p;
}

const std::string longest = "abcdefghijklmnopqrstuvwx"; // 24 bytes, the server's longest login

bool isShortenedFrom(const std::string& shown, const std::string& name) {
    if (shown == name)
        return true;
    return shown.size() >= 3 && shown.compare(shown.size() - 2, 2, "..") == 0 &&
           name.compare(0, shown.size() - 2, shown, 0, shown.size() - 2) == 0;
}

struct Case {
    int width, height;
    std::string score, own, other;
};

class Fits : public ::testing::TestWithParam<Case> {};

TEST_P(Fits, EverythingStaysOnThePlateAndInTheWindow) {
    const Case& c = GetParam();
    const ScorePlate plate = plateFor(c.width, c.height);
    const ScoreLayout l = layoutScore(plate, c.score, c.own, c.other, measure);

    // The score: all of it, between the badges, within the plate's height.
    EXPECT_EQ(l.score.text, c.score);
    EXPECT_GE(l.score.height, scorelayout::smallestFont);
    EXPECT_LE(l.score.height, scorelayout::largestFont);
    EXPECT_EQ(l.score.width, measure(l.score.height, c.score));
    EXPECT_LE(l.score.width, static_cast<int>(scorelayout::middleShare * plate.width) + 1);
    EXPECT_GE(l.score.x, plate.left);
    EXPECT_LE(l.score.x + l.score.width, plate.left + plate.width);
    const int cap = static_cast<int>(scorelayout::capShare * l.score.height + 0.5);
    EXPECT_GE(l.score.top, plate.top);
    EXPECT_LE(l.score.top + cap, plate.top + plate.height);

    // The names: beside the plate, in the window, whole or cut with "..".
    const PlacedText* names[2] = {&l.left, &l.right};
    const std::string* wanted[2] = {&c.own, &c.other};
    for (int i = 0; i < 2; ++i) {
        const PlacedText& n = *names[i];
        SCOPED_TRACE(i == 0 ? "own name" : "other name");
        if (wanted[i]->empty()) {
            EXPECT_TRUE(n.text.empty());
            continue;
        }
        ASSERT_FALSE(n.text.empty()) << "room enough for a start of the name";
        EXPECT_TRUE(isShortenedFrom(n.text, *wanted[i])) << n.text;
        EXPECT_EQ(n.width, measure(n.height, n.text));
        EXPECT_LT(n.height, l.score.height + 1);
        EXPECT_GE(n.x, scorelayout::margin);
        EXPECT_LE(n.x + n.width, c.width - scorelayout::margin);
        if (i == 0)
            EXPECT_LE(n.x + n.width, plate.left);
        else
            EXPECT_GE(n.x, plate.left + plate.width);
        // A cut name uses the room: one more character would not fit.
        if (n.text != *wanted[i]) {
            const std::string longer = wanted[i]->substr(0, n.text.size() - 1) + "..";
            const int room =
                i == 0 ? plate.left - scorelayout::gap - scorelayout::margin
                       : c.width - scorelayout::margin - (plate.left + plate.width + scorelayout::gap);
            EXPECT_GT(measure(n.height, longer), room);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsAndNames, Fits,
    ::testing::Values(Case{1600, 1200, "0 : 0", "", ""}, Case{480, 360, "0 : 0", "", ""},
                      Case{480, 360, "12 : 10", "", ""}, Case{480, 360, "1 : 0", "ann", "bob"},
                      Case{480, 360, "1 : 0", longest, longest}, Case{640, 480, "3 : 2", longest, "bob"},
                      Case{800, 600, "0 : 1", "ann", longest}, Case{1024, 768, "10 : 12", longest, longest},
                      Case{320, 240, "0 : 0", longest, longest}));

TEST(ScoreLayout, TheScoreKeepsTheDesignSizeWhereThePlateHasIt) {
    const ScoreLayout l = layoutScore(plateFor(1600, 1200), "0 : 0", "", "", measure);
    EXPECT_EQ(l.score.height, scorelayout::largestFont);
    // Centred on the plate.
    EXPECT_NEAR(l.score.x + l.score.width / 2.0, 620 + 180, 1.0);
}

TEST(ScoreLayout, ShortNamesStayWholeAndSitNextToThePlate) {
    const ScorePlate plate = plateFor(1024, 768);
    const ScoreLayout l = layoutScore(plate, "1 : 0", "ann", "bob", measure);
    EXPECT_EQ(l.left.text, "ann");
    EXPECT_EQ(l.right.text, "bob");
    EXPECT_EQ(l.left.x + l.left.width, plate.left - scorelayout::gap);
    EXPECT_EQ(l.right.x, plate.left + plate.width + scorelayout::gap);
}

TEST(ScoreLayout, NoPlateNoRoomNoText) {
    ScorePlate none;
    const ScoreLayout l = layoutScore(none, "0 : 0", "ann", "bob", measure);
    EXPECT_TRUE(l.score.text.empty());
    EXPECT_TRUE(l.left.text.empty());

    // A plate against both window edges leaves no room for names.
    ScorePlate wide;
    wide.left = 0;
    wide.width = 400;
    wide.top = 0;
    wide.height = 40;
    wide.windowWidth = 400;
    const ScoreLayout w = layoutScore(wide, "0 : 0", "ann", "bob", measure);
    EXPECT_EQ(w.score.text, "0 : 0");
    EXPECT_TRUE(w.left.text.empty());
    EXPECT_TRUE(w.right.text.empty());
}

TEST(ShortenToFit, CutsAtTheLastCharacterThatFitsWithTheDots) {
    // Height 20: letters 11 px, a dot 3 px.
    struct Row {
        std::string text;
        int width;
        std::string shown;
    };
    const Row rows[] = {
        {"abcd", 44, "abcd"},  // fits exactly
        {"abcd", 43, "abc.."}, // 3 * 11 + 2 * 3
        {"abcd", 39, "abc.."}, {"abcd", 38, "ab.."}, {"abcd", 28, "ab.."},
        {"abcd", 27, "a.."},   {"abcd", 17, "a.."},  {"abcd", 16, ""}, // not even one letter and the dots
        {"", 0, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shortenToFit(r.text, 20, r.width, measure), r.shown) << r.text << " in " << r.width;
}

} // namespace
