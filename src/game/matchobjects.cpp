#include "game/matchobjects.h"

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "mymath/mtrans.h"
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

void ForceObj::aim() {
    if (!force.selectedDib || !haveView_) return;
    MyVector3<double> nearPoint, farPoint;
    if (unprojectAt(inputState.mouseX, inputState.mouseY, appWindow.height, lastView_, nearPoint, farPoint))
        force.computeForce(nearPoint, farPoint);
}

void ForceObj::draw() {
    lastView_ = matrixTransformation.viewOffset() * matrixTransformation.modelview();
    haveView_ = true;
    aim();
    drawer.draw(force.selectedDib ? &force.selectedDib->dib() : nullptr, force.kickVector);
}
