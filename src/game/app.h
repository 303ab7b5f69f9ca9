// The one owner of what runs: the screens, the scene on show and at most one
// session, either a training match or network play with its connection.
// Scenes are swapped only here. The program's main makes it and hands it to
// the main loop and the window procedure; the screens and the network game
// are made with it.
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
class OptionsMenuInterface;
class HelpMenuInterface;
class TrainingMenuInterface;
class MapMenuInterface;
class RankingMenuInterface;
class HistoryMenuInterface;
class ReplaysMenuInterface;
class ReplayInterface;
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

    // The screens, owned here: the loading screen builds the main menu and
    // the intro, screens.h the rest at their first use.
    std::unique_ptr<LoadingMenuInterface> loadingInterface;
    std::unique_ptr<MainMenuInterface> mainMenuInterface;
    std::unique_ptr<LoginMenuInterface> loginInterface;
    std::unique_ptr<GameInterface> gameInterface;
    std::unique_ptr<GameMenuInterface> gameMenuInterface;
    std::unique_ptr<VideoMenuInterface> videoInterface;
    std::unique_ptr<MultiplayerMenuInterface> multiplayerInterface;
    std::unique_ptr<OptionsMenuInterface> optionsInterface;
    std::unique_ptr<HelpMenuInterface> helpInterface;
    std::unique_ptr<TrainingMenuInterface> trainingInterface;
    std::unique_ptr<MapMenuInterface> mapInterface;
    std::unique_ptr<RankingMenuInterface> rankingInterface;
    std::unique_ptr<HistoryMenuInterface> historyInterface;
    std::unique_ptr<ReplaysMenuInterface> replaysInterface;
    std::unique_ptr<ReplayInterface> replayInterface;
    // Before the window and the sound go: no screen is current any more.
    void closeScreens();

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
