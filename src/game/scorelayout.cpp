#include "game/scorelayout.h"

#include <algorithm>
#include <cmath>

using namespace scorelayout;

namespace {

int capHeight(int font) {
    return static_cast<int>(std::lround(capShare * font));
}

// Vertically centred on the plate.
int topFor(const ScorePlate& plate, int font) {
    return plate.top + (plate.height - capHeight(font)) / 2;
}

} // namespace

std::string shortenToFit(const std::string& text, int height, int width, const TextMeasure& measure) {
    if (measure(height, text) <= width)
        return text;
    for (std::size_t n = text.size(); n-- > 0;) {
        const std::string cut = text.substr(0, n) + "..";
        if (measure(height, cut) <= width)
            return n ? cut : std::string();
    }
    return std::string();
}

ScoreLayout layoutScore(const ScorePlate& plate, const std::string& score, const std::string& left,
                        const std::string& right, const TextMeasure& measure) {
    ScoreLayout out;
    if (plate.width <= 0 || plate.height <= 0)
        return out;

    // The score: a margin above and below it on the plate, and within the
    // part between the badges.
    const int room = static_cast<int>(middleShare * plate.width);
    const int tall = plate.height - 2 * static_cast<int>(std::lround(0.1 * plate.height));
    int font = std::min(largestFont, static_cast<int>(tall / capShare));
    font = std::max(font, smallestFont);
    // Text width grows with the font: one guess, then down a step at a time
    // (each size tried is a font built).
    const int wide = measure(font, score);
    if (wide > room)
        font = std::max(smallestFont, font * room / wide);
    while (font > smallestFont && measure(font, score) > room)
        --font;
    out.score.text = score;
    out.score.height = font;
    out.score.width = measure(font, score);
    out.score.x = plate.left + (plate.width - out.score.width) / 2;
    out.score.top = topFor(plate, font);

    // The names, smaller than the score so that the score stays what the eye
    // finds first.
    const int nameFont = std::max(smallestFont, font * 5 / 8);
    const int leftRoom = plate.left - gap - margin;
    const int rightRoom = plate.windowWidth - margin - (plate.left + plate.width + gap);
    if (!left.empty() && leftRoom > 0) {
        out.left.text = shortenToFit(left, nameFont, leftRoom, measure);
        out.left.height = nameFont;
        out.left.width = measure(nameFont, out.left.text);
        out.left.x = plate.left - gap - out.left.width;
        out.left.top = topFor(plate, nameFont);
    }
    if (!right.empty() && rightRoom > 0) {
        out.right.text = shortenToFit(right, nameFont, rightRoom, measure);
        out.right.height = nameFont;
        out.right.width = measure(nameFont, out.right.text);
        out.right.x = plate.left + plate.width + gap;
        out.right.top = topFor(plate, nameFont);
    }
    return out;
}
