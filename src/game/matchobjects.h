// Scene objects of a match: each wraps a simulation object (which knows nothing
// of drawing) and the drawer that puts it on screen.
#pragma once

#include "render/graphic.h"
#include "scene/scene.h"
#include "sim/Magic/ClAllSpell.h"
#include "sim/force.h"
#include "sim/intellect.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"

class TableObj : public Obj {
public:
    explicit TableObj(__table& table) : table(table) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float dt) override { table.update(dt); }
    void draw() override;

    OTable table;
    TableDrawer drawer;
};

class DibObj : public Obj {
public:
    DibObj(__dib& dib, int index, const Force& force) : dib(dib), index_(index), force_(force) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(index_, models, textures); }
    void update(float dt) override { dib.update(dt); }
    void draw() override;
    // Where the piece stands now; picking draws its proxy with this.
    void refreshTransform();

    ODib dib;
    DibDrawer drawer;

private:
    int index_;
    const Force& force_;
};

class ForceObj : public Obj {
public:
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float) override {}
    // The kick vector follows the mouse every frame before the indicator is drawn.
    void draw() override;
    // Aims at the mouse as it is now, under the view of the last frame, so that a
    // click that arrives before the next frame kicks where the pointer is.
    void aim();

    Force force;
    ForceDrawer drawer;

private:
    MyMatrix4<float> lastView_;
    bool haveView_ = false;
};

class MinesObj : public Obj {
public:
    explicit MinesObj(const ClAllMines& worldMines) : mines(worldMines) {}
    void init(TextureMap& textures, ModelMap& models) override { drawer.init(models, textures); }
    void update(float dt) override { mines.update(dt); }
    void draw() override { drawer.draw(mines); }

    ClAllMines mines; // shares the running world's list
    MinesDrawer drawer;
};

class SpellsObj : public Obj {
public:
    explicit SpellsObj(__world& world) : spells(world) {}
    void init(TextureMap&, ModelMap&) override { spells.init(); }
    void update(float dt) override { spells.update(dt); }
    void draw() override { drawSpells(spells); }

    ClAllSpell spells;
};

class IntellectObj : public Obj {
public:
    explicit IntellectObj(__world& world) : intellect(world) {}
    void init(TextureMap&, ModelMap&) override {}
    void update(float dt) override { intellect.update(dt); }
    void draw() override {}

    ClIntellect intellect;
};
