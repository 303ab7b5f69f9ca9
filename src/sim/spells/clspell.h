// A spell the player casts on a piece near his selected one: for a time it
// scales the piece's mass and its velocity whenever that is set, then puts the
// mass back. Costs mana and cools down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "math/myvector.h"
#include "sim/halves.h"
#include "sim/spells/special.h"
#include "sim/spells/spellwidget.h"

struct Piece;
struct World;

// One level of a spell as Magic.txt lists it. Freeze uses no vectors.
struct StInfoFast {
    int32_t cost_mana = 0;
    float cooldown = 0.0f;
    MyVector3<double> velocity;
    MyVector3<double> velocity_return;
    MyVector3<double> w;
    MyVector3<double> w_return;
    float mass = 0.0f;
    float mass_return = 0.0f;
    float radial = 0.0f;
    float time_action = 0.0f;
    int32_t begin = 0;
    // Mines only: the life a mine takes, and how many one side may have down.
    float damage = 0.0f;
    int32_t max = 0;
};
using StInfoSlow = StInfoFast;
using StInfoFreeze = StInfoFast;

// One active effect: the piece, the level it was cast with, seconds left.
struct StInfo {
    Piece* dib = nullptr;
    int level = 0;
    float timeLeft = 0.0f;
};

// What the spells of a match share: the local player, the running world's
// pieces in index order, the selected piece and the spells-changed flag.
struct SpellContext {
    PlayerState player;
    std::vector<Piece*> pieces;
    int selectedPiece = -1;
    // Raised when a spell changed a piece's motion; the game scene answers it
    // with a full collision recomputation and clears it.
    bool changed = false;
    // A network match: a cast that passes the checks here goes to the server
    // (spell, caster, target) instead of taking hold; the match applies it
    // once stamped, and mana and cooldowns come from there.
    std::function<void(int, int, int)> castSink;
    // The same for mines (the point on the table); without it a network
    // match offers no mines.
    std::function<void(double, double)> mineSink;
    // The running world and whose half is whose: where mines go.
    World* world = nullptr;
    Halves halves;
};

class ClSpell {
public:
    ClSpell(SpellContext& context, int id);
    virtual ~ClSpell() = default;
    ClSpell(const ClSpell&) = delete;
    ClSpell& operator=(const ClSpell&) = delete;

    // Looks up the button and the help widgets by name; none without find.
    virtual void init(const SpellWidgetLookup& find);
    virtual void update(float dt);
    // Reads the block after "spell <name>" up to "EndSpell" or the end of the
    // text; the current level is the highest that playerLevel unlocks. A
    // level with a value out of range is refused with a warning naming file
    // and line.
    void parse(class TextReader& in, int playerLevel, const std::string& file = "Magic.txt");
    virtual bool query() const { return false; }
    virtual void reset();
    // Whether a level read from the file may be used; why not in words.
    virtual bool checkLevel(const StInfoFast& level, std::string* why = nullptr) const;
    virtual void castOn(int target);
    // A click: the piece under the mouse (or -1) and the point on the table.
    virtual void castAt(int target, double x, double y) { castOn(target); }
    // Mines are laid on the table, not cast on a piece.
    virtual bool placesMines() const { return false; }
    virtual void aim(int x, int y) {}
    virtual void updateHelp(float dt);

    // "Fast", "Slow" or "Freeze": the name of the button and of the block.
    virtual const char* name() const = 0;

    bool hovered = false;
    bool armed = false;
    int currentLevel = -1;
    int32_t teamMask = 0;
    int32_t typeMask = 0;
    char key = 0;
    int id = 0;
    float helpFade = 0.0f;
    float cooldownLeft = -1.0f;
    std::vector<StInfoFast> levels;
    std::vector<StInfo> effects;

    bool levelValid() const { return currentLevel >= 0 && currentLevel < static_cast<int>(levels.size()); }
    SpellWidget* button() const { return button_; }
    // Cast range shown while armed with a selected piece and a valid level:
    // the caster's index, or -1 when nothing is to be shown.
    int rangeCaster() const;

    // The velocity a moving affected piece gets.
    virtual MyVector3<double> scaledVelocity(const Piece& d, const StInfoFast& level) const;
    // Gives the piece back its speed when the effect ends.
    virtual void restoreVelocity(Piece& d, const StInfoFast& level) const;

    // Bounds of the file's values: a cost beyond the mana a player has, or a
    // factor or time no field needs, is damage.
    static constexpr int32_t kMaxCost = 1000;
    static constexpr float kMaxSeconds = 600.0f;
    static constexpr float kMaxRadial = 100000.0f;
    static constexpr double kMaxFactor = 1000.0;
    static constexpr float kMaxDamage = 1000.0f;
    static constexpr int32_t kMaxMines = 16;

protected:
    // Whether the block accepts the velocity and w words.
    virtual bool usesVelocity() const { return true; }
    virtual std::string strengthText(const StInfoFast& level) const;
    void updateEffects(float dt);
    void updateButton(float dt);
    // Whether the button shows: a spell needs a selected piece of a role it
    // is cast from.
    virtual bool offered() const;
    // After a cast: the cooldown, the mana, the button untagged.
    void charge(const StInfoFast& level);

    SpellContext& context_;
    SpellWidget* button_ = nullptr;
    enum { HelpBg, HelpName, HelpLevel, HelpMana, HelpRadial, HelpTime, HelpStrenght, HelpCount };
    SpellWidget* help_[HelpCount] = {};
};

class ClFast : public ClSpell {
public:
    using ClSpell::ClSpell;
    const char* name() const override { return "Fast"; }
};

class ClSlow : public ClSpell {
public:
    using ClSpell::ClSpell;
    const char* name() const override { return "Slow"; }
};

class ClFreeze : public ClSpell {
public:
    using ClSpell::ClSpell;
    const char* name() const override { return "Freeze"; }

protected:
    bool usesVelocity() const override { return false; }
    MyVector3<double> scaledVelocity(const Piece& d, const StInfoFast& level) const override;
    void restoreVelocity(Piece& d, const StInfoFast& level) const override;
    std::string strengthText(const StInfoFast& level) const override;
};

// Component-wise reciprocal where a component below 0.001 in magnitude gives 1.
MyVector3<double> returnFactors(const MyVector3<double>& v);
float returnFactor(float v);
