// The spells of a match: reads them from the spell file, updates them every
// frame and keeps at most one of them armed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/spells/clspell.h"

struct World;

class ClAllSpell {
public:
    enum class LoadResult { Ok, OpenFailed, InputError };

    // Starts the player at level 7, mana 100, side 1, takes the world's pieces
    // and loads the spell file.
    explicit ClAllSpell(World& world, const std::string& magicPath = "Data/Magic/Magic.txt");
    ClAllSpell(const ClAllSpell&) = delete;
    ClAllSpell& operator=(const ClAllSpell&) = delete;

    // Reads spells from a text of whitespace-separated words, appending to
    // those already read. Errors are logged; spells read so far stay.
    LoadResult load(const std::string& text);
    LoadResult loadFile(const std::string& path);
    LoadResult loadResult() const { return loadResult_; }
    // The reader behind both: spells from a text into a list, each at the
    // level playerLevel unlocks. Touches no player state (a network match
    // reads its own list on its thread); file names the source in warnings.
    static LoadResult read(const std::string& text, SpellContext& context, int playerLevel,
                           const std::string& file, std::vector<std::unique_ptr<ClSpell>>& spells);
    // The same from a file: OpenFailed when it cannot be opened, InputError
    // when it cannot be read whole or is too large; logged in both cases.
    static LoadResult readFile(const std::string& path, SpellContext& context, int playerLevel,
                               std::vector<std::unique_ptr<ClSpell>>& spells);

    // Each spell takes its widgets from find; none without it.
    void init(const SpellWidgetLookup& find = {});
    void update(float dt);
    // Arms the first spell whose key is c and disarms every other one; an
    // unknown key changes nothing.
    void selectByKey(char c);
    // A click: the piece under the mouse (or -1) and the point on the table.
    void castAll(int target, double x, double y);
    void aimAll(int x, int y);
    void resetAll();
    // Disarms every spell and hides its button (Backspace in the game).
    void disarmAll();

    const std::vector<std::unique_ptr<ClSpell>>& spells() const { return spells_; }
    // The local player: his level, the mana the spells spend and his side.
    PlayerState& player() { return context_.player; }
    const PlayerState& player() const { return context_.player; }
    ClSpell* current() const { return current_; }
    // The Mines entry of the list, null when the file has none.
    const ClSpell* mines() const;
    const Halves& halves() const { return context_.halves; }
    int selectedPiece() const { return context_.selectedPiece; }
    const std::vector<Piece*>& pieces() const { return context_.pieces; }

    // A network match: casts go to the sink (see SpellContext), each spell
    // is at the level the player's level unlocks, and the mana and the
    // cooldowns are set from the match each frame.
    void setCastSink(std::function<void(int, int, int)> sink) { context_.castSink = std::move(sink); }
    void setMineSink(std::function<void(double, double)> sink) { context_.mineSink = std::move(sink); }
    // Also the player's level.
    void setPlayerLevel(int level);
    void setCooldownLeft(std::size_t spell, float seconds);

    // Spells-changed flag: a spell altered a piece's motion.
    bool changed() const { return context_.changed; }
    void clearChanged() { context_.changed = false; }

private:
    SpellContext context_;
    std::vector<std::unique_ptr<ClSpell>> spells_;
    ClSpell* current_ = nullptr;
    LoadResult loadResult_ = LoadResult::Ok;
};
