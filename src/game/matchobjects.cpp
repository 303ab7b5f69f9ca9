/*
 * Draws each match object through its drawer and keeps what drawing feeds back: the table's still
 * key, each piece's picking transform and the last view for aiming. ForceObj::draw stores the
 * view, aims and then draws, so aim() called between frames uses the view of the last drawn frame.
 */
#include "game/matchobjects.h"

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "math/mtrans.h"
#include "render/picking.h"
#include "sim/spells/special.h"

void TableObj::draw() {
    // Rebuilds the table's geometry first when it is stale, so the drawer sees the current walls.
    table.rebuildIfNeeded();
    drawer.draw(table.table());
}

void TableObj::appendStillKey(std::vector<double>& key) const {
    const Table& t = table.table();
    // Every number that shapes the table goes into the key: six for the size and extras, three per
    // point and five per wall, so a change in any of them changes the key.
    key.insert(key.end(),
               {double(t.width), double(t.height), t.extraA.x, t.extraA.y, t.extraB.x, t.extraB.y});
    for (const Point& p : t.points)
        key.insert(key.end(), {p.x, p.y, double(p.flag)});
    for (const Wall& w : t.walls)
        key.insert(key.end(), {double(w.A), double(w.B), double(w.flag), w.normal.x, w.normal.y});
}

bool TableObj::lit(int lightOptions) const {
    return lightOptions != 0 || (drawer.column && drawer.column->needsLight(lightOptions));
}

void DibObj::draw() {
    const Piece& d = dib.dib();
    drawer.draw(d, dib.displayAngle(), player_.team(), force_.hoveredIndex == index_, d.selected);
    refreshTransform();
}

void DibObj::refreshTransform() {
    transform = drawer.pickMatrix();
}

void ForceObj::aim() {
    // Before the first draw there is no view, so clicks then leave the kick vector as it was.
    if (!force.selectedDib || !haveView_)
        return;
    MyVector3<double> nearPoint, farPoint;
    if (unprojectAt(inputState.mouseX, inputState.mouseY, appWindow.height, lastView_, nearPoint, farPoint))
        force.computeForce(nearPoint, farPoint);
}

bool ForceObj::tablePointAtMouse(MyVector3<double>& out) const {
    MyVector3<double> nearPoint, farPoint;
    return haveView_ &&
           unprojectAt(inputState.mouseX, inputState.mouseY, appWindow.height, lastView_, nearPoint,
                       farPoint) &&
           Force::tablePoint(nearPoint, farPoint, out);
}

void ForceObj::draw() {
    lastView_ = matrixTransformation.viewOffset() * matrixTransformation.modelview();
    haveView_ = true;
    aim();
    drawer.draw(force.selectedDib ? &force.selectedDib->dib() : nullptr, force.kickVector);
}
