// Global pointers through which scenes and screens are switched. All start null;
// the owners named beside each create and delete what they point to.
#pragma once

class Scene;
class MenuScene;
class GameScene;
class Interface;
class LoadingMenuInterface;
class MainMenuInterface;
class LoginMenuInterface;
class GameInterface;
class GameMenuInterface;
class VideoMenuInterface;
class MultiplayerMenuInterface;
class ClientSession;

extern Scene* currentScene;         // updated and drawn every pass; may be null
extern Interface* currentInterface; // gets input, drawn over the scene; may be null

extern LoadingMenuInterface* loadingInterface; // created by initGame
extern MainMenuInterface* mainMenuInterface;   // long-lived screens, created by the loading screen
extern LoginMenuInterface* loginInterface;
extern GameInterface* gameInterface;
extern GameMenuInterface* gameMenuInterface;
extern VideoMenuInterface* videoInterface;
extern MultiplayerMenuInterface* multiplayerInterface;

extern MenuScene* menuScene;         // the menu backdrop scene
extern GameScene* gameScene;         // the running or last match
extern ClientSession* clientSession; // while connected to the game server
