// Scene objects of a match: each shows a simulation object of the match (which
// knows nothing of drawing and belongs to the Match) with its drawer. They only
// draw: the Match updates its objects itself, in its own order.
#pragma once

#include "game/force.h"
#include "gui/spelltable.h"
#include "render/matchdraw.h"
#include "scene/scene.h"
#include "sim/match.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"
#include "sim/spells/clallspell.h"

class TableObj : public Obj {
public:
    explicit TableObj(OTable& table) : table(table) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float) override {}
    void draw() override;
    // The table only changes when its walls do.
    bool still() const override { return true; }
    void appendStillKey(std::vector<double>& key) const override;
    bool lit(int lightOptions) const override;

    OTable& table;
    TableDrawer drawer;
};

class DibObj : public Obj {
public:
    // player: whose pieces are drawn as his own.
    DibObj(ODib& dib, int index, const Force& force, const PlayerState& player)
        : dib(dib), index_(index), force_(force), player_(player) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(index_, models, textures); }
    void update(float) override {}
    void draw() override;
    // Where the piece stands now; picking draws its proxy with this.
    void refreshTransform();

    ODib& dib;
    DibDrawer drawer;

private:
    int index_;
    const Force& force_;
    const PlayerState& player_;
};

// The kick aim is the player's, not the match's: the scene keeps it here.
class ForceObj : public Obj {
public:
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float) override {}
    // The kick vector follows the mouse every frame before the indicator is drawn.
    void draw() override;
    // Aims at the mouse as it is now, under the view of the last frame, so that a
    // click that arrives before the next frame kicks where the pointer is.
    void aim();
    // The point of the table under the mouse, with or without a selected piece.
    bool tablePointAtMouse(MyVector3<double>& out) const;

    Force force;
    ForceDrawer drawer;

private:
    MyMatrix4<float> lastView_;
    bool haveView_ = false;
};

class MinesObj : public Obj {
public:
    explicit MinesObj(ClAllMines& mines) : mines(mines) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float) override {}
    void draw() override { drawer.draw(mines); }

    ClAllMines& mines;
    MinesDrawer drawer;
};

class SpellsObj : public Obj {
public:
    // A network match may play without spells: then none are drawn.
    SpellsObj(ClAllSpell& spells, const Match& match) : spells(spells), match_(match) {}
    void init(TextureMap&, ModelMap&) override { spells.init(&Cltranslated::find); }
    void update(float) override {}
    void draw() override {
        if (match_.spellsOn())
            drawSpells(spells);
    }

    ClAllSpell& spells;

private:
    const Match& match_;
};
