/*
 * Turns the mouse ray into a table point and a flat kick vector from the selected piece, capped at
 * maxKick.
 */
#include "game/force.h"

#include "sim/odib.h"

void Force::select(int index, const ODib* dib) {
    selectedIndex = index;
    selectedDib = dib;
}

void Force::clear() {
    selectedIndex = -1;
    selectedDib = nullptr;
}

bool Force::tablePoint(const MyVector3<double>& nearPoint, const MyVector3<double>& farPoint,
                       MyVector3<double>& out) {
    const MyVector3<double> d = nearPoint - farPoint;
    // d.z is positive only when the far point lies below the near one; a level or rising ray has
    // no table point.
    if (d.z < 1e-8)
        return false;
    // Scales the ray so that z drops to 0: near (0,0,10) and far (10,0,0) give d (-10,0,10) and
    // out (10,0,0).
    out = nearPoint - d * (nearPoint.z / d.z);
    return true;
}

void Force::computeForce(const MyVector3<double>& nearPoint, const MyVector3<double>& farPoint) {
    if (!selectedDib)
        return;
    if (!tablePoint(nearPoint, farPoint, aimPoint)) {
        kickVector = MyVector3<double>(0.0, 0.0, 0.0);
        return;
    }
    kickVector = aimPoint - selectedDib->dib().mpos;
    kickVector.z = 0.0;
    const double len = kickVector.length();
    // Keeps the direction: an aim 1000 away is scaled by 500/1000 to length 500.
    if (len > maxKick)
        kickVector = kickVector * maxKick / len;
}
