// The Mines button: armed, a click on the own half lays a mine there. It costs
// mana and cools down like a spell; its levels give the mine's radius
// (radial), lifetime (time_action), damage and the most a side may have down
// (max).
#pragma once

#include "sim/spells/clspell.h"

class ClMines : public ClSpell {
public:
    using ClSpell::ClSpell;
    const char* name() const override { return "Mines"; }
    bool placesMines() const override { return true; }
    bool checkLevel(const StInfoFast& level, std::string* why = nullptr) const override;
    // Pieces are never a mine's target.
    void castOn(int) override {}
    void castAt(int target, double x, double y) override;

    // Why the last click laid nothing; empty after a mine went down. The
    // count grows with every refused click, so that each can be shown.
    const std::string& refusal() const { return refusal_; }
    int refusals() const { return refusals_; }

protected:
    bool usesVelocity() const override { return false; }
    bool offered() const override;
    std::string strengthText(const StInfoFast& level) const override;

private:
    std::string refusal_;
    int refusals_ = 0;
};
