/*
 * Holds the global camera, the pointer to the one being steered, and two optional hooks; the
 * argument-free mouseLook and keyboardCamera move nothing while currentCamera is null, and the
 * hooks act only once setCursorWarp and setSpeedBlurSink have registered them.
 */
#include "app/camera.h"

#include <cmath>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "math/myquaternion.h"
#include "platform/keys.h"

CCamera camera;
CCamera* currentCamera = nullptr;

namespace {
void (*speedBlurSink)(float) = nullptr;
void (*cursorWarp)(int, int) = nullptr;
} // namespace

void setSpeedBlurSink(void (*sink)(float)) {
    speedBlurSink = sink;
}
void setCursorWarp(void (*warp)(int, int)) {
    cursorWarp = warp;
}

void CCamera::setPosition(float x, float y, float z) {
    position_.set(x, y, z);
}

void CCamera::setDirection(float x, float y, float z) {
    direction_.set(x, y, z);
    // The exact comparison lets a vector already of unit length skip normalising.
    if (direction_.lengthSquared() != 1.0f)
        direction_.normalize();
}

void CCamera::setUp(float x, float y, float z) {
    up_.set(x, y, z);
}

void CCamera::moveForward(float d) {
    position_ += direction_ * d;
}

void CCamera::walk(float d) {
    MyVector3<float> h(direction_.x, direction_.y, 0.0f);
    h.normalize();
    position_ += h * d;
}

void CCamera::strafe(float d) {
    MyVector3<float> s(direction_.x, direction_.y, 0.0f);
    s.normalize();
    s *= d;
    // Rotates the horizontal step a quarter turn left: direction (1, 0, 0) with d = 2 moves the
    // position by +2 in y.
    position_.x -= s.y;
    position_.y += s.x;
}

void CCamera::moveUp(float d) {
    position_.z += d;
}

void CCamera::yaw(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float x = direction_.x, y = direction_.y;
    direction_.x = c * x - s * y;
    direction_.y = s * x + c * y;
    // Renormalised to stop rounding drift over many turns.
    direction_.normalize();
}

void CCamera::pitch(float angle) {
    // The horizontal right-hand side of the view: direction (1, 0, 0) gives axis (0, -1, 0).
    MyVector3<float> axis(direction_.y, -direction_.x, 0.0f);
    axis.normalize();
    MyQuaternion<float> q;
    q.fromUnitAxisAngle(axis, angle);
    MyVector3<float> r = q.rotate(direction_);
    // A turn reaching |z| of 0.995 is dropped whole, not clamped, so the view keeps a horizontal
    // part for walk and strafe.
    if (std::fabs(r.z) < 0.995f)
        direction_ = r;
}

void mouseLook(CCamera& cam, const AppWindow& window, const InputState& input, void (*warpCursor)(int, int)) {
    const int dx = window.halfWidth - input.mouseX;
    const int dy = window.halfHeight - input.mouseY;
    if (dx == 0 && dy == 0)
        return;
    if (warpCursor)
        warpCursor(window.windowX + window.halfWidth, window.windowY + window.halfHeight);
    // Mouse 10 pixels left of centre with mousesens 1 yaws by 0.7 radians.
    cam.yaw(static_cast<float>(dx) * 0.07f * window.mouseSens);
    cam.pitch(static_cast<float>(dy) * 0.09f * window.mouseSens);
}

float keyboardCamera(CCamera& cam, float dt, const AppWindow& window, const InputState& input) {
    const bool shift = input.keys[VK_SHIFT] != 0;
    // camSpeed 10 and dt 0.016 give 0.16 per call, 0.48 with Shift.
    float speed = window.camSpeed * dt;
    if (shift)
        speed *= 3.0f;
    float blur = 0.0f;
    auto held = [&](int a, int b) { return input.keys[a] != 0 || input.keys[b] != 0; };

    if (input.leftButton && input.rightButton)
        cam.moveForward(speed);
    if (held(VK_UP, 'W')) {
        cam.walk(speed);
        if (shift)
            blur = window.camSpeed;
    }
    if (held(VK_DOWN, 'S')) {
        cam.walk(-speed);
        if (shift)
            blur = window.camSpeed;
    }
    if (held(VK_LEFT, 'A'))
        cam.strafe(speed);
    if (held(VK_RIGHT, 'D'))
        cam.strafe(-speed);
    if (held(VK_PRIOR, 'E'))
        cam.moveUp(speed);
    if (held(VK_NEXT, 'Q'))
        cam.moveUp(-speed);
    return blur;
}

void mouseLook() {
    if (currentCamera)
        mouseLook(*currentCamera, appWindow, inputState, cursorWarp);
}

void keyboardCamera(float dt) {
    float blur = 0.0f;
    if (currentCamera)
        blur = keyboardCamera(*currentCamera, dt, appWindow, inputState);
    // The sink is called on every call, with 0 when there is no camera or no Shift walk.
    if (speedBlurSink)
        speedBlurSink(blur);
}
