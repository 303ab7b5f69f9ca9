// Turning the mouse position into something in the 3D world: a selection pass
// that finds the named object under the mouse, and the mouse ray in world space.
#pragma once

#include <functional>

#include "math/mymatrix.h"
#include "math/myvector.h"

// Runs the draw function in selection mode over a 5 x 5 pixel region around the
// mouse and returns the nearest hit's name minus 1, or -1 when nothing is hit.
// The draw function names its proxies with glLoadName.
int pickAtMouse(const std::function<void()>& draw);
// The same at an explicit point (client pixels, y down) of a window of the given size.
int pickAt(int mouseX, int mouseY, int windowWidth, int windowHeight, const std::function<void()>& draw);

// Nearest record of a selection buffer: the smallest depth wins, a later record
// wins a tie. Returns its first name minus 1, or -1 when there is none. Reads no
// further than size values, whatever the records claim.
int nearestHit(const unsigned* buffer, int hits, int size);

// Two points on the ray through the mouse (near and far plane), in world
// coordinates. Both are (0, 0, 0) after the warning when unprojection fails.
void unprojectMouse(MyVector3<double>& nearPoint, MyVector3<double>& farPoint);
void unprojectMouse(double nearPoint[3], double farPoint[3]);
// The same at an explicit point, for the given view (view offset x modelview).
bool unprojectAt(int mouseX, int mouseY, int windowHeight, const MyMatrix4<float>& view,
                 MyVector3<double>& nearPoint, MyVector3<double>& farPoint);

// Aims the force indicator along the mouse ray (call with the frame's view
// applied). Inline, so that the picking code itself needs no simulation library.
template <class ForceIndicator> inline void computeForceAtMouse(ForceIndicator& force) {
    MyVector3<double> nearPoint, farPoint;
    unprojectMouse(nearPoint, farPoint);
    force.computeForce(nearPoint, farPoint);
}

// Proxies for the selection pass: starts the name stack with one entry (-1),
// then each proxy loads its name and is drawn as a coarse unit sphere under the
// given modelview matrix (row-major, column vectors).
void beginPickNames();
void drawPickSphere(unsigned name, const MyMatrix4<float>& modelview);
