/*
 * Mines on the table: ClMine decides what happens to a piece that reaches it, and ClAllMines holds
 * the list, shared through a shared_ptr with its copies, so that the physics engine's copy and the
 * world's see one set of mines.
 */
#include "sim/mines.h"

#include "sim/spells/special.h"
#include "sim/world.h"

bool ClMine::affect(Piece& d) const {
    // A side of 0 counts as side 1. A bit of 0 means the piece has no kind, and such a piece is
    // always taken.
    const int32_t bit = mineKindBitFor(d, side == 2 ? 2 : 1);
    if (bit != 0 && (kindMask & bit) == 0)
        return false;
    d.life -= damage;
    if (d.life <= 0.0f) {
        // A killed piece keeps its former group in prevGroup, moves to group 4 and stops.
        d.prevGroup = static_cast<uint32_t>(d.group);
        d.group = 4;
        d.life = 0.0f;
        d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    }
    return true;
}

ClAllMines::ClAllMines() : mines_(std::make_shared<std::vector<ClMine>>()) {}

ClAllMines& ClAllMines::operator=(const ClAllMines& other) {
    // A shared list, or assignment to itself, is left as it is.
    if (mines_ != other.mines_)
        *mines_ = *other.mines_;
    return *this;
}

void ClAllMines::update(float dt) {
    auto& list = *mines_;
    // The index moves on only when nothing was erased, so the mine that slides into place i is
    // checked too.
    for (std::size_t i = 0; i < list.size();) {
        list[i].lifetime -= dt;
        if (list[i].lifetime <= 0.0f) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        } else {
            ++i;
        }
    }
}

void ClAllMines::clear() {
    mines_->clear();
}

void ClAllMines::add(const ClMine& mine) {
    mines_->push_back(mine);
}

void ClAllMines::remove(std::size_t index) {
    if (index < mines_->size())
        mines_->erase(mines_->begin() + static_cast<std::ptrdiff_t>(index));
}
