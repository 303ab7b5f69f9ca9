/*
 * Defines the global window and input records and the scene and screen pointers, all starting null
 * until the code that switches scenes and screens sets them.
 */
#include "app/core/globals.h"
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"

AppWindow appWindow;
InputState inputState;

Scene* currentScene = nullptr;
Interface* currentInterface = nullptr;

LoadingMenuInterface* loadingInterface = nullptr;
MainMenuInterface* mainMenuInterface = nullptr;
LoginMenuInterface* loginInterface = nullptr;
GameInterface* gameInterface = nullptr;
GameMenuInterface* gameMenuInterface = nullptr;
VideoMenuInterface* videoInterface = nullptr;
MultiplayerMenuInterface* multiplayerInterface = nullptr;

MenuScene* menuScene = nullptr;
GameScene* gameScene = nullptr;
ClientSession* clientSession = nullptr;
