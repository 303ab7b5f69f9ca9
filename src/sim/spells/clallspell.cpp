/*
 * Builds the match's spell list from a text of words and drives it every frame. The constructor
 * fills the shared SpellContext with the world, its halves and the addresses of its pieces before
 * the file is read, so each spell that read creates holds a filled context from the start. read
 * scans for "spell <name>" blocks, creates the matching spell type and lets it parse its own
 * levels. update finds the selected piece, updates every spell and makes a newly armed spell
 * current; the other methods pass input on to every spell.
 */
#include "sim/spells/clallspell.h"

#include "base/limits.h"
#include "base/log.h"
#include "base/textreader.h"
#include "sim/spellbudget.h"
#include "sim/spells/clmines.h"
#include "sim/spells/special.h"
#include "sim/spells/spellwidget.h"
#include "sim/world.h"

ClAllSpell::ClAllSpell(World& world, const std::string& magicPath) {
    // Pieces are held by address in the order of world.dibs, so a piece's index here is its index
    // there, which is what casts and selectedPiece use.
    context_.pieces.reserve(world.dibs.size());
    for (auto& d : world.dibs)
        context_.pieces.push_back(&d);
    context_.world = &world;
    context_.halves.measure(world);
    // A failed load does not stop construction; the outcome is kept for loadResult, and any spells
    // read before an error stay in the list.
    loadResult_ = loadFile(magicPath);
}

ClAllSpell::LoadResult ClAllSpell::loadFile(const std::string& path) {
    // Spells are unlocked for the level already in the player state, so a later setPlayerLevel is
    // needed to move them to another level.
    return readFile(path, context_, context_.player.level, spells_);
}

ClAllSpell::LoadResult ClAllSpell::load(const std::string& text) {
    return read(text, context_, context_.player.level, "Magic.txt", spells_);
}

ClAllSpell::LoadResult ClAllSpell::readFile(const std::string& path, SpellContext& context, int playerLevel,
                                            std::vector<std::unique_ptr<ClSpell>>& spells) {
    std::string text, why;
    // The whole file is read at once and capped at limits::maxSpellFileBytes; any result other
    // than Ok or OpenFailed becomes InputError, with the reader's reason in the log.
    switch (readTextFile(path, text, limits::maxSpellFileBytes, &why)) {
    case TextFileResult::Ok:
        return read(text, context, playerLevel, path, spells);
    case TextFileResult::OpenFailed:
        mainLog.writeError("%s, line %i\nError on loading magic: failed opening for reading", __FILE__,
                           __LINE__);
        return LoadResult::OpenFailed;
    default:
        mainLog.writeError("%s, line %i\nError on loading magic: %s", __FILE__, __LINE__, why.c_str());
        return LoadResult::InputError;
    }
}

ClAllSpell::LoadResult ClAllSpell::read(const std::string& text, SpellContext& context, int playerLevel,
                                        const std::string& file,
                                        std::vector<std::unique_ptr<ClSpell>>& spells) {
    TextReader in(text);
    std::string word;
    while (true) {
        // Running out of words at the end of the text is the normal way out; a word that fails
        // anywhere else is an input error.
        if (!in.word(word)) {
            if (in.atEnd())
                return LoadResult::Ok;
            mainLog.writeError("%s, line %i\nError on loading magic: input error (%s, line %d)", __FILE__,
                               __LINE__, file.c_str(), in.line());
            return LoadResult::InputError;
        }
        // Words between blocks are skipped until the next "spell".
        if (word != "spell")
            continue;
        std::string name;
        if (!in.word(name)) {
            mainLog.writeError("%s, line %i\nError on loading magic: input error (%s, line %d)", __FILE__,
                               __LINE__, file.c_str(), in.line());
            return LoadResult::InputError;
        }
        // The id is the list size, so appending continues the numbering: with two spells already
        // read, the next one gets id 2 and sits at index 2.
        const int id = static_cast<int>(spells.size());
        std::unique_ptr<ClSpell> spell;
        if (name == "Fast")
            spell = std::make_unique<ClFast>(context, id);
        else if (name == "Slow")
            spell = std::make_unique<ClSlow>(context, id);
        else if (name == "Freeze")
            spell = std::make_unique<ClFreeze>(context, id);
        else if (name == "Mines")
            spell = std::make_unique<ClMines>(context, id);
        else
            continue; // unknown spells are skipped word by word
        // parse consumes the block up to EndSpell, so the outer loop resumes after it.
        spell->parse(in, playerLevel, file);
        spells.push_back(std::move(spell));
    }
}

void ClAllSpell::setPlayerLevel(int level) {
    context_.player.level = level;
    // spellLevelFor may give -1; such a spell then has no valid level and is not offered.
    for (auto& s : spells_)
        s->currentLevel = spellLevelFor(*s, level);
}

void ClAllSpell::setCooldownLeft(std::size_t spell, float seconds) {
    if (spell < spells_.size())
        spells_[spell]->cooldownLeft = seconds > 0.0f ? seconds : -1.0f;
}

const ClSpell* ClAllSpell::mines() const {
    for (const auto& s : spells_)
        if (s->placesMines())
            return s.get();
    return nullptr;
}

void ClAllSpell::init(const SpellWidgetLookup& find) {
    for (auto& s : spells_)
        s->init(find);
}

void ClAllSpell::update(float dt) {
    // Recomputed every frame before the spells update, because offered and castOn read it; the
    // first selected piece wins and -1 means none.
    context_.selectedPiece = -1;
    for (std::size_t i = 0; i < context_.pieces.size(); ++i)
        if (context_.pieces[i]->selected) {
            context_.selectedPiece = static_cast<int>(i);
            break;
        }
    for (auto& s : spells_) {
        s->update(dt);
        // A spell armed by its button becomes current and the previous one is disarmed; if two
        // become armed in one frame, the later one in the list wins.
        if (s->armed && s.get() != current_) {
            if (current_)
                current_->armed = false;
            current_ = s.get();
        }
    }
}

void ClAllSpell::selectByKey(char c) {
    ClSpell* chosen = nullptr;
    for (auto& s : spells_)
        if (s->key == c) {
            chosen = s.get();
            break;
        }
    if (!chosen)
        return;
    for (auto& s : spells_)
        s->armed = s.get() == chosen;
}

void ClAllSpell::castAll(int target, double x, double y) {
    // Every spell gets the click; castOn and the Mines castAt return at once unless the spell is
    // armed.
    for (auto& s : spells_)
        s->castAt(target, x, y);
}

void ClAllSpell::aimAll(int x, int y) {
    for (auto& s : spells_)
        s->aim(x, y);
}

void ClAllSpell::resetAll() {
    for (auto& s : spells_)
        s->reset();
}

void ClAllSpell::disarmAll() {
    // current_ still points to the last armed spell; a new one replaces it only when it is armed.
    for (auto& s : spells_) {
        s->armed = false;
        if (SpellWidget* b = s->button()) {
            b->setVisible(false);
            b->setTagged(false);
        }
    }
}
