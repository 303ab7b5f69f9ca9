// Calls from the main loop into the renderer, the screens, sound and the cursor,
// gathered in one place so that the loop itself knows none of them.
#pragma once

class App;

namespace hooks {

// initGL: the raster font "Arial", 16, semibold, used for the FPS line.
void buildDebugFont();
// initGame, in order.
void loadBufferExtensions();
void placeCamera(); // position (-1,-1,40), direction normalised (2,2,-1), up (0,0,1); current camera
void createScreenTexture(int width, int height); // also on every resize
void initShaders();
void createLoadingScreen(App& app); // sets loadingInterface and currentInterface

// updateFrame, before the scene: the network session's packets.
void updateNetwork(App& app);
// updateFrame, after the scene and the screen.
void updateCursor(float dt);
void updateSound(App& app, float dt);

// drawFrame.
void applyCamera();     // the current camera's lookAt on the transformation stack
void beginScreenPass(); // before the scene: into the pass's framebuffer while an effect needs it
void drawScreenTexture();
void printFps(const char* text); // "FPS: %s" with debugFont at (0, 0)
void drawCursor();

// Forwards to currentInterface; called only while it is set.
void interfaceUpdate(App& app, float dt);
void interfaceDraw(App& app);
void interfaceResizeToScreen(App& app);
void interfaceKeyDown(App& app, unsigned char key);
void interfaceKeyUp(App& app, unsigned char key);
void interfaceCharInput(App& app, unsigned char ch);
void interfaceMouseMove(App& app);
void interfaceLButtonDown(App& app);
void interfaceLButtonUp(App& app);
void interfaceRButtonDown(App& app);
void interfaceRButtonUp(App& app);

} // namespace hooks
