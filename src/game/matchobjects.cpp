#include "game/matchobjects.h"

#include "render/picking.h"
#include "sim/Magic/Special.h"

void TableObj::draw() {
    table.rebuildIfNeeded();
    drawer.draw(table.table());
}

void DibObj::draw() {
    const __dib& d = dib.dib();
    drawer.draw(d, dib.displayAngle(), playerTeam(), force_.hoveredIndex == index_, d.selected);
    refreshTransform();
}

void DibObj::refreshTransform() { transform = drawer.pickMatrix(); }

void ForceObj::draw() {
    MyVector3<double> nearPoint, farPoint;
    if (force.selectedDib) {
        unprojectMouse(nearPoint, farPoint);
        force.computeForce(nearPoint, farPoint);
    }
    drawer.draw(force.selectedDib ? &force.selectedDib->dib() : nullptr, force.kickVector);
}
