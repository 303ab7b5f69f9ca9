// The computer's mines in training: when a rival piece comes onto its half,
// the computer lays a mine between that piece and its own goal, paying mana
// and waiting out the cooldown as the player does.
#pragma once

struct World;
struct Halves;
class ClSpell;

class ComputerMines {
public:
    static constexpr float kStartMana = 100.0f;
    // Seconds between two looks at the field.
    static constexpr float kThinkPeriod = 1.5f;

    void reset();
    // mines: the Mines entry of the spell list at the level to lay (null or
    // without a valid level: nothing is laid). Returns true when a mine went down.
    bool update(float dt, World& world, const Halves& halves, const ClSpell* mines, int side);

    float mana() const { return mana_; }

private:
    float mana_ = kStartMana;
    float cooldown_ = 0.0f;
    float think_ = kThinkPeriod;
};
