// Bodies of the main loop's calls into later parts of the program; empty until
// those parts are wired in.
#include "app/main/hooks.h"

namespace hooks {

void buildDebugFont() {}
void loadBufferExtensions() {}
void placeCamera() {}
void createScreenTexture(int, int) {}
void initShaders() {}
void createLoadingScreen() {}

void updateCursor(float) {}
void updateSound(float) {}

void applyCamera() {}
void drawScreenTexture() {}
void printFps(const char*) {}
void drawCursor() {}

void interfaceUpdate(float) {}
void interfaceDraw() {}
void interfaceResizeToScreen() {}
void interfaceKeyDown(unsigned char) {}
void interfaceKeyUp(unsigned char) {}
void interfaceCharInput(unsigned char) {}
void interfaceMouseMove() {}
void interfaceLButtonDown() {}
void interfaceLButtonUp() {}
void interfaceRButtonDown() {}
void interfaceRButtonUp() {}

void releaseResources() {}

} // namespace hooks
