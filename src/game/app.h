// The one owner of what runs: the screens, the scene on show and at most one
// session, either a training match or network play with its connection.
// Scenes are swapped only here; the main loop, the window procedure and the
// screens reach it through app().
#pragma once

#include <memory>

class Scene;
class MenuScene;
class GameScene;
class ZelvikfootballGameScene;
class Interface;
class LoadingMenuInterface;
class MainMenuInterface;
class LoginMenuInterface;
class GameInterface;
class GameMenuInterface;
class VideoMenuInterface;
class MultiplayerMenuInterface;
class Match;
struct World;
struct MatchSetup;

#include "game/netgame/netgame.h"

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Updated and drawn every pass; may be null.
    Scene* currentScene = nullptr;
    // Gets input, drawn over the scene; may be null.
    Interface* currentInterface = nullptr;

    // Long-lived screens: built by the loading screen or at their first use,
    // never deleted.
    LoadingMenuInterface* loadingInterface = nullptr;
    MainMenuInterface* mainMenuInterface = nullptr;
    LoginMenuInterface* loginInterface = nullptr;
    GameInterface* gameInterface = nullptr;
    GameMenuInterface* gameMenuInterface = nullptr;
    VideoMenuInterface* videoInterface = nullptr;
    MultiplayerMenuInterface* multiplayerInterface = nullptr;

    // The menu backdrop, and the scene of the running or last match.
    MenuScene* menuScene = nullptr;
    GameScene* gameScene = nullptr;

    // The scene swap. The game scene of `match`, shown from now on; the last
    // match's scene and the menu backdrop are gone. The caller sets its state
    // and camera.
    ZelvikfootballGameScene& showMatch(Match& match);
    // The menu backdrop, shown from now on (the one there is, or a new one);
    // no match scene is left.
    void showMenu();
    // Drops the match's scene, before the match it draws goes away.
    void dropMatch();

    // The training match being played, null before the first one.
    Match* trainingMatch() { return training_.get(); }
    // A new training match on `kickOff`; the last one and its scene go, and
    // so does what is left of a network session.
    Match& startTrainingMatch(const World& kickOff, const MatchSetup& setup);
    // Network play: the lobby, the match and the connection under them.
    // Connecting ends the training match.
    netplay::NetworkGame& network();
    void endTraining();

private:
    std::unique_ptr<Match> training_;
    std::unique_ptr<netplay::NetworkGame> network_;
};

App& app();
