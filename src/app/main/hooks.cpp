// The main loop's calls into the renderer, the screens, sound and the cursor.
#include "app/main/hooks.h"

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "audio/audio.h"
#include "audio/music.h"
#include "game/app.h"
#include "game/netgame/netgame.h"
#include "game/screens/gameinterface.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/loadingmenuinterface.h"
#include "game/screens/videomenuinterface.h"
#include "gui/interface.h"
#include "math/mtrans.h"
#include "platform/platform.h"
#include "render/cursor.h"
#include "render/font.h"
#include "render/glextensions.h"
#include "render/matchdraw.h"
#include "render/shader.h"

namespace hooks {

// The leading :: selects the global function; unqualified, the name inside namespace hooks would
// find this function and call itself.
void buildDebugFont() {
    ::buildDebugFont();
}
// Loads the buffer entry points before the screen texture and shaders are created in initGame.
void loadBufferExtensions() {
    loadBufferFunctions();
}

// Puts the camera at height 40, looking down toward positive x and y with z as up.
void placeCamera() {
    camera.setPosition(-1.0f, -1.0f, 40.0f);
    camera.setDirection(2.0f, 2.0f, -1.0f);
    camera.setUp(0.0f, 0.0f, 1.0f);
    // applyCamera does nothing until this pointer is set.
    currentCamera = &camera;
    // Hands warpCursor to the platform layer as the cursor warp function.
    setCursorWarp(warpCursor);
}

// The :: avoids recursion into the hooks function of the same name.
void createScreenTexture(int width, int height) {
    ::createScreenTexture(width, height);
}
void initShaders() {
    ::initShaders();
}
void createLoadingScreen(App& app) {
    ::createLoadingScreen(app);
}

// Runs before the scene update, so the scene sees this frame's packets.
void updateNetwork(App& app) {
    app.network().update();
}
void updateCursor(float dt) {
    mouseCursor.update(dt);
}
// Reads currentInterface after the screen has updated, so a screen switched during this frame
// already chooses the music.
void updateSound(App& app, float dt) {
    soundPlayer.update();
    // The theme belongs to the menus: it fades out into a match (and its pause
    // menu) and stays away from the loading screen and the intro.
    const bool menus = app.currentInterface &&
                       app.currentInterface != static_cast<Interface*>(app.gameInterface.get()) &&
                       app.currentInterface != static_cast<Interface*>(app.gameMenuInterface.get()) &&
                       app.currentInterface != static_cast<Interface*>(app.videoInterface.get()) &&
                       app.currentInterface != static_cast<Interface*>(app.loadingInterface.get());
    // The setting is a percentage: 75 gives a gain of 0.75, shared by both tracks.
    const float volume = static_cast<float>(appWindow.musicVolume) / 100.0f;
    // The flag is true on any screen except the four compared above, and false when no screen is
    // set.
    menuMusic.update(dt, menus, volume);
    // The match's track only while the match itself shows (not its pause menu).
    const bool match =
        app.currentInterface && app.currentInterface == static_cast<Interface*>(app.gameInterface.get());
    // With the matchMusic setting off, the track receives false even while the match shows.
    matchMusic.update(dt, match && appWindow.matchMusic, volume);
}

// Without a current camera the transformation stack keeps whatever matrix it already has.
void applyCamera() {
    if (currentCamera)
        matrixTransformation.lookAt(currentCamera->position(), currentCamera->direction(),
                                    currentCamera->up());
}

// Runs before the scene draws, so the scene renders into the pass that drawScreenTexture later
// puts on screen.
void beginScreenPass() {
    screenTexture.begin();
}
void drawScreenTexture() {
    screenTexture.draw();
}
void printFps(const char* text) {
    fontPrintf(&debugFont, 0.0f, 0.0f, "FPS: %s", text);
}
void drawCursor() {
    mouseCursor.draw();
}

// Each interface hook dereferences currentInterface unchecked; updateFrame, drawFrame and
// windowProc test it for null first.
void interfaceUpdate(App& app, float dt) {
    app.currentInterface->update(dt);
}
void interfaceDraw(App& app) {
    app.currentInterface->draw();
}
// windowProc calls this after resizeGL, so the screen sees the new appWindow size.
void interfaceResizeToScreen(App& app) {
    app.currentInterface->resizeToScreen();
}
// The key is the low byte of wParam; windowProc keeps F12 for itself and never passes it here.
void interfaceKeyDown(App& app, unsigned char key) {
    app.currentInterface->keyDown(key);
}
void interfaceKeyUp(App& app, unsigned char key) {
    app.currentInterface->keyUp(key);
}
void interfaceCharInput(App& app, unsigned char ch) {
    app.currentInterface->charInput(ch);
}
// The screen reads the position from inputState, which windowProc writes before this call.
void interfaceMouseMove(App& app) {
    app.currentInterface->mouseMove();
}
// windowProc stores the click's own position and button state before this call.
void interfaceLButtonDown(App& app) {
    app.currentInterface->lButtonDown();
}
void interfaceLButtonUp(App& app) {
    app.currentInterface->lButtonUp();
}
void interfaceRButtonDown(App& app) {
    app.currentInterface->rButtonDown();
}
void interfaceRButtonUp(App& app) {
    app.currentInterface->rButtonUp();
}

} // namespace hooks
