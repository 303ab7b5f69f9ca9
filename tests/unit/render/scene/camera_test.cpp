/*
 * Exercises CCamera's movement and turning, and the keyboardCamera and mouseLook helpers that
 * drive it from an AppWindow and an InputState. The camera starts at the origin facing +x with +z
 * up. walk keeps movement horizontal while moveForward follows the full view, and pitch stops just
 * short of vertical. mouseLook reports recentring through a callback, which these tests record in
 * file-level globals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "platform/keys.h"

namespace {

// The centre is (400, 300) and the window origin is (100, 50), so a recentre lands at (500, 350).
// Speed 500 with the tests' dt of 0.02 gives 10 units per step.
AppWindow window800x600() {
    AppWindow w;
    w.width = 800;
    w.height = 600;
    w.halfWidth = 400;
    w.halfHeight = 300;
    w.windowX = 100;
    w.windowY = 50;
    w.mouseSens = 0.1f;
    w.camSpeed = 500.0f;
    return w;
}

void expectVec(const MyVector3<float>& v, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// These globals persist between tests, so each test that checks them resets warpCalls first.
int warpCalls = 0;
int warpX = 0, warpY = 0;
void recordWarp(int x, int y) {
    ++warpCalls;
    warpX = x;
    warpY = y;
}

} // namespace

TEST(Camera, StartsAtOriginLookingAlongX) {
    CCamera c;
    expectVec(c.position(), 0, 0, 0);
    expectVec(c.direction(), 1, 0, 0);
    expectVec(c.up(), 0, 0, 1);
}

TEST(Camera, SetDirectionNormalises) {
    CCamera c;
    c.setDirection(2, 2, -1);
    // (2, 2, -1) has length 3, so each component is divided by 3.
    expectVec(c.direction(), 2.0f / 3, 2.0f / 3, -1.0f / 3);
}

TEST(Camera, PitchStopsShortOfStraightUpAndDown) {
    // Each sign runs 100 steps of 0.05, 5 radians in all and far past a quarter turn, so the clamp
    // must hold both upward and downward.
    for (float step : {0.05f, -0.05f}) {
        CCamera c;
        float lastZ = 0;
        for (int i = 0; i < 100; ++i) {
            c.pitch(step);
            EXPECT_LT(std::fabs(c.direction().z), 0.995f);
            lastZ = c.direction().z;
        }
        // It got close to the limit and stays there.
        EXPECT_GT(std::fabs(lastZ), 0.98f) << step;
        // Once clamped, a further pitch in the same direction must leave the direction unchanged.
        MyVector3<float> before = c.direction();
        c.pitch(step);
        expectVec(c.direction(), before.x, before.y, before.z);
        // Turning sideways still works at the limit.
        c.yaw(0.5f);
        EXPECT_NEAR(c.direction().z, before.z, 1e-4);
        EXPECT_GT(std::fabs(c.direction().x - before.x) + std::fabs(c.direction().y - before.y), 0.01f);
    }
}

TEST(Camera, PitchAndYawTurnTheWayTheMouseGoes) {
    CCamera up;
    up.pitch(0.1f);
    EXPECT_GT(up.direction().z, 0.09f);
    CCamera left;
    left.yaw(0.1f);
    EXPECT_GT(left.direction().y, 0.09f); // counter-clockwise seen from above
    expectVec(left.direction(), std::cos(0.1f), std::sin(0.1f), 0);
}

TEST(Camera, WalkIgnoresTheVerticalPartOfTheView) {
    CCamera c;
    // Normalised, this is roughly (0.0995, 0, -0.995). walk still moves the full 10 along +x,
    // while moveForward takes z to about -9.95.
    c.setDirection(0.1f, 0, -1); // steeply down
    c.walk(10);
    expectVec(c.position(), 10, 0, 0);
    c.moveForward(10);
    EXPECT_LT(c.position().z, -9.0f);
}

TEST(Camera, StrafeLeftThenRightReturns) {
    CCamera c;
    c.setPosition(5, 6, 7);
    // With up along +z, left of a view along (1, 1) is (-1, 1), so x falls and y rises. z must
    // stay 7 for the return to be exact.
    c.setDirection(1, 1, -0.5f);
    c.strafe(3);
    // Positive strafe moves to the left of the view: (-1, 1) direction.
    EXPECT_LT(c.position().x, 5.0f);
    EXPECT_GT(c.position().y, 6.0f);
    c.strafe(-3);
    expectVec(c.position(), 5, 6, 7);
}

TEST(Camera, KeyboardMovesBySpeedTimesDtAndTriplesWithShift) {
    AppWindow w = window800x600();
    struct Case {
        int key;
        bool shift;
        float dx, dy, dz;
        float blur;
    } cases[] = {
        {VK_UP, false, 10, 0, 0, 0},    {'W', true, 30, 0, 0, 500},    {VK_DOWN, false, -10, 0, 0, 0},
        {'S', true, -30, 0, 0, 500},    {VK_LEFT, false, 0, 10, 0, 0}, {'D', false, 0, -10, 0, 0},
        {'A', true, 0, 30, 0, 0}, // Shift speeds strafing but blurs only walking
        {VK_PRIOR, false, 0, 0, 10, 0}, {'Q', true, 0, 0, -30, 0},
    };
    // Each case uses a fresh camera facing +x, so dx, dy and dz read directly as forward, left and
    // up. Shift triples 10 to 30, and only W or S with Shift expect 500 back.
    for (const Case& k : cases) {
        CCamera c;
        InputState in;
        in.keys[k.key] = 1;
        if (k.shift)
            in.keys[VK_SHIFT] = 1;
        float blur = keyboardCamera(c, 0.02f, w, in);
        expectVec(c.position(), k.dx, k.dy, k.dz);
        EXPECT_FLOAT_EQ(blur, k.blur) << k.key;
    }
}

TEST(Camera, OppositeKeysCancelAndBothButtonsFlyForward) {
    AppWindow w = window800x600();
    CCamera c;
    // This normalises to about (0.707, 0, -0.707). All four keys cancel pairwise, and then both
    // mouse buttons move 10 along the whole view, the downward part included.
    c.setDirection(1, 0, -1);
    InputState in;
    in.keys['W'] = 1;
    in.keys['S'] = 1;
    in.keys['A'] = 1;
    in.keys['D'] = 1;
    keyboardCamera(c, 0.02f, w, in);
    expectVec(c.position(), 0, 0, 0);

    in = InputState();
    in.leftButton = in.rightButton = true;
    keyboardCamera(c, 0.02f, w, in);
    const float s = 10.0f / std::sqrt(2.0f);
    expectVec(c.position(), s, 0, -s);
}

TEST(Camera, MouseLookAtCentreDoesNothing) {
    AppWindow w = window800x600();
    InputState in;
    in.mouseX = 400;
    in.mouseY = 300;
    CCamera c;
    warpCalls = 0;
    // With the mouse exactly at halfWidth and halfHeight there is no turn and no warp.
    mouseLook(c, w, in, recordWarp);
    EXPECT_EQ(warpCalls, 0);
    expectVec(c.direction(), 1, 0, 0);
}

TEST(Camera, MouseLookTurnsAndRecentres) {
    AppWindow w = window800x600();
    InputState in;
    in.mouseX = 410; // right of centre: turn right
    in.mouseY = 320; // below centre: look down
    CCamera c;
    warpCalls = 0;
    mouseLook(c, w, in, recordWarp);
    EXPECT_EQ(warpCalls, 1);
    // The warp goes to the window origin plus the half sizes: 100 + 400 and 50 + 300.
    EXPECT_EQ(warpX, 500);
    EXPECT_EQ(warpY, 350);
    EXPECT_LT(c.direction().y, 0.0f);
    EXPECT_LT(c.direction().z, 0.0f);
    // yaw by -10 * 0.07 * 0.1 radians, then pitch by -20 * 0.09 * 0.1.
    const float yaw = -0.07f, pitch = -0.18f;
    EXPECT_NEAR(c.direction().z, std::sin(pitch), 1e-4);
    EXPECT_NEAR(std::atan2(c.direction().y, c.direction().x), yaw, 1e-4);
}
