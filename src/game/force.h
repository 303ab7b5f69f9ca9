// Kick-force indicator: while a piece is selected, turns the mouse position on
// the table into the kick vector that the next click applies.
#pragma once

#include "math/myvector.h"

class ODib;

class Force {
public:
    static constexpr double maxKick = 500.0;

    // Selection, set by the game scene.
    void select(int index, const ODib* dib);
    void clear();

    // Aims from the selected piece along the mouse ray given by its near and
    // far points (unprojected by the caller). A ray that does not go down to
    // the table gives a zero kick. Nothing happens without a selected piece.
    void computeForce(const MyVector3<double>& nearPoint, const MyVector3<double>& farPoint);
    // Where the ray through nearPoint and farPoint meets the table (z = 0);
    // false for a ray that does not go down to it.
    static bool tablePoint(const MyVector3<double>& nearPoint, const MyVector3<double>& farPoint,
                           MyVector3<double>& out);

    int hoveredIndex = -1;
    int selectedIndex = -1;
    const ODib* selectedDib = nullptr;
    const ODib* hoveredDib = nullptr;
    MyVector3<double> aimPoint;
    MyVector3<double> kickVector; // z always 0, length at most 500

    static const char* modelName() { return "cylinder.fp5"; }
};
