// The free camera flown over the table, and the mouse and keyboard helpers that
// steer it.
#pragma once

#include "math/myvector.h"

struct AppWindow;
struct InputState;

class CCamera {
public:
    CCamera() = default;
    virtual ~CCamera() = default;

    void setPosition(float x, float y, float z);
    // Normalised unless its squared length is exactly 1.
    void setDirection(float x, float y, float z);
    void setUp(float x, float y, float z);

    void moveForward(float d); // along the view direction
    void walk(float d);        // along the view direction projected on the ground
    void strafe(float d);      // sideways; positive d moves to the left of the view
    void moveUp(float d);
    void yaw(float angle); // radians about z
    // Radians about the view's right-hand side; ignored when it would bring the
    // view within reach of straight up or down.
    void pitch(float angle);

    const MyVector3<float>& position() const { return position_; }
    const MyVector3<float>& direction() const { return direction_; }
    const MyVector3<float>& up() const { return up_; }

private:
    MyVector3<float> position_{0, 0, 0};
    MyVector3<float> direction_{1, 0, 0};
    MyVector3<float> up_{0, 0, 1};
};

extern CCamera camera;
extern CCamera* currentCamera;

// Turns the current camera by the mouse's distance from the window centre and
// puts the cursor back there.
void mouseLook();
// Flies the current camera with the held keys for dt seconds.
void keyboardCamera(float dt);

// The same, on explicit state (the forms above use the globals).
// warpCursor moves the system cursor to a screen point; it may be null.
void mouseLook(CCamera& cam, const AppWindow& window, const InputState& input,
               void (*warpCursor)(int screenX, int screenY));
// Returns the speed blur for the screen pass: camSpeed while walking with Shift,
// else 0.
float keyboardCamera(CCamera& cam, float dt, const AppWindow& window, const InputState& input);

// Where the speed blur of keyboardCamera goes (the screen pass registers itself).
void setSpeedBlurSink(void (*sink)(float speed));
// How the cursor is put back to the window centre (the platform layer's warp).
void setCursorWarp(void (*warp)(int screenX, int screenY));
