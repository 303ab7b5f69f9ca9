// The score on the in-game display, fitted to its plate in any window size,
// with the players' names beside the plate in a network match.
#pragma once

#include <string>

#include "game/scorelayout.h"
#include "gui/widgets/ilabel.h"

class ScoreLabel : public ILabel {
public:
    // The plate the texts are fitted to; without one the label draws as a plain label.
    const IObject* plate = nullptr;

    // By the blue badge (the own team) and by the red one; empty for none.
    void setNames(const std::string& own, const std::string& other);
    void draw() override;

private:
    std::string own_, other_;
    // The layout of the last draw, kept while nothing it depends on changes.
    ScorePlate lastPlate_;
    std::string lastText_;
    ScoreLayout layout_;
    bool laidOut_ = false;
};
