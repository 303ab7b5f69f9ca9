// Where the score plate's texts go: the score between the plate's two team
// badges, as large as the plate allows, and in a network match the players'
// names beside the plate, each by the badge of its team colour and shortened
// to the room there is. Pure arithmetic on a text-width measure, so that it is
// tested without a window.
#pragma once

#include <functional>
#include <string>

struct ScorePlate {
    int left = 0, top = 0, width = 0, height = 0;
    int windowWidth = 0;
};

struct PlacedText {
    std::string text; // empty: nothing to draw
    int x = 0;        // left of the text's box
    int top = 0;      // top of the box of its capital letters and digits
    int height = 0;   // font cell height in pixels
    int width = 0;    // measured width
};

struct ScoreLayout {
    PlacedText score, left, right;
};

// The width in pixels of a text in the font of the given cell height.
using TextMeasure = std::function<int(int height, const std::string& text)>;

namespace scorelayout {
// The score's font never grows past the one the plate was drawn for.
constexpr int largestFont = 44;
constexpr int smallestFont = 10;
// The badges take the plate's ends; the score has the part between them.
constexpr double middleShare = 0.55;
// Capital letters and digits stand this share of the cell height high.
constexpr double capShare = 0.72;
constexpr int gap = 6;    // between the plate and a name
constexpr int margin = 4; // between a name and the window's edge
} // namespace scorelayout

// left and right are the names by the blue (own) and the red badge; both empty
// in a training match.
ScoreLayout layoutScore(const ScorePlate& plate, const std::string& score, const std::string& left,
                        const std::string& right, const TextMeasure& measure);

// The longest start of text that, followed by "..", fits in width; the whole
// text when it fits; empty when not even ".." does.
std::string shortenToFit(const std::string& text, int height, int width, const TextMeasure& measure);
