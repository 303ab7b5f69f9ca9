// Mines: round traps on the table. The physics engine predicts them like
// columns; a mine that accepts a piece takes life from it and disappears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct Piece;

class ClMine {
public:
    double x = 0.0;
    double y = 0.0;
    float radius = 0.0f;
    int32_t kindMask = 0;  // kind bits of the pieces it acts on
    float lifetime = 0.0f; // seconds left
    float damage = 0.0f;   // life taken from a piece
    int side = 0;          // who laid it, 1 or 2; 0: the training player, who is side 1
    double expires = 0.0;  // a network match: the match time it goes at (lifetime is not counted down)

    // Acts on the piece when the mask accepts its kind (a piece of no kind is
    // always accepted): takes damage from its life and kills it at 0 or below.
    // Returns false when the piece must bounce off the mine instead.
    bool affect(Piece& d) const;
};

// The match's mine list. A copy made by copy construction shares the list with
// its source (the physics engine shares the world's list this way); copy
// assignment copies the mines into the list this object already has, so that
// resetting a world to its loaded state keeps the sharing intact.
class ClAllMines {
public:
    ClAllMines();
    ClAllMines(const ClAllMines& other) = default;
    ClAllMines& operator=(const ClAllMines& other);

    // Drops expired mines; raises the changed flag when one went.
    void update(float dt);
    void clear();

    void add(const ClMine& mine);
    void remove(std::size_t index);
    std::size_t size() const { return mines_->size(); }
    bool empty() const { return mines_->empty(); }
    ClMine& operator[](std::size_t i) { return (*mines_)[i]; }
    const ClMine& operator[](std::size_t i) const { return (*mines_)[i]; }
    const std::vector<ClMine>& list() const { return *mines_; }
    bool sharesListWith(const ClAllMines& other) const { return mines_ == other.mines_; }

    // Raised when a mine expired; the game scene answers with a full collision
    // recomputation and clears it.
    bool changed = false;

private:
    std::shared_ptr<std::vector<ClMine>> mines_;
};
