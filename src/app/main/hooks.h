// Calls from the main loop into the renderer, the screens, sound and the cursor,
// gathered in one place so that the loop itself knows none of them.
#pragma once

namespace hooks {

// initGL: the raster font "Arial", 16, semibold, used for the FPS line.
void buildDebugFont();
// initGame, in order.
void loadBufferExtensions();
void placeCamera(); // position (-1,-1,40), direction normalised (2,2,-1), up (0,0,1); current camera
void createScreenTexture(int width, int height); // also on every resize
void initShaders();
void createLoadingScreen(); // sets loadingInterface and currentInterface

// updateFrame, before the scene: the network session's packets.
void updateNetwork();
// updateFrame, after the scene and the screen.
void updateCursor(float dt);
void updateSound(float dt);

// drawFrame.
void applyCamera();     // the current camera's lookAt on the transformation stack
void beginScreenPass(); // before the scene: into the pass's framebuffer while an effect needs it
void drawScreenTexture();
void printFps(const char* text); // "FPS: %s" with debugFont at (0, 0)
void drawCursor();

// Forwards to currentInterface; called only while it is set.
void interfaceUpdate(float dt);
void interfaceDraw();
void interfaceResizeToScreen();
void interfaceKeyDown(unsigned char key);
void interfaceKeyUp(unsigned char key);
void interfaceCharInput(unsigned char ch);
void interfaceMouseMove();
void interfaceLButtonDown();
void interfaceLButtonUp();
void interfaceRButtonDown();
void interfaceRButtonUp();

} // namespace hooks
