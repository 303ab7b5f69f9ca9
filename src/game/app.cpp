/*
 * Holds the screens, the scenes and the session in one place, and does every scene swap. dropMatch
 * is the one path that deletes the match scene, clearing currentScene first when it points there;
 * showMatch and showMenu build on it. Training and network sessions are torn down in an order that
 * lets no scene outlive the match it draws. closeScreens clears the current screen and closes the
 * network game before the screens themselves are destroyed.
 */
#include "game/app.h"

#include "game/netgame/netgame.h"
#include "game/screens/gameinterface.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/helpmenuinterface.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/loadingmenuinterface.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/mapmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/optionsmenuinterface.h"
#include "game/screens/rankingmenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/replaysmenuinterface.h"
#include "game/screens/trainingmenuinterface.h"
#include "game/screens/videomenuinterface.h"
#include "game/zelvikfootballgamescene.h"
#include "scene/scene.h"
#include "sim/match.h"

App::App() = default;
App::~App() {
    closeScreens();
}

void App::closeScreens() {
    // Cleared first, so no input reaches a screen while the screens are being destroyed.
    currentInterface = nullptr;
    // The network game clears the lobby's lists as it closes.
    if (network_)
        network_->close();
    // The pause screen and the viewer act on the in-game display.
    replayInterface.reset();
    gameMenuInterface.reset();
    gameInterface.reset();
    replaysInterface.reset();
    historyInterface.reset();
    rankingInterface.reset();
    mapInterface.reset();
    trainingInterface.reset();
    helpInterface.reset();
    optionsInterface.reset();
    multiplayerInterface.reset();
    videoInterface.reset();
    loginInterface.reset();
    mainMenuInterface.reset();
    loadingInterface.reset();
}

void App::dropMatch() {
    if (!gameScene)
        return;
    // currentScene is cleared before the delete, so it never points at a freed scene.
    if (currentScene == gameScene)
        currentScene = nullptr;
    delete gameScene;
    gameScene = nullptr;
}

ZelvikfootballGameScene& App::showMatch(Match& match) {
    // Both old scenes are deleted here, so currentScene is cleared first.
    currentScene = nullptr;
    dropMatch();
    delete menuScene;
    menuScene = nullptr;
    auto* scene = new ZelvikfootballGameScene(match, "game");
    gameScene = scene;
    currentScene = scene;
    return *scene;
}

void App::showMenu() {
    dropMatch();
    // The backdrop is kept between visits and created only when there is none.
    if (!menuScene)
        menuScene = new MenuScene("menu");
    currentScene = menuScene;
}

Match& App::startTrainingMatch(const World& kickOff, const MatchSetup& setup) {
    // The old scene refers to the old match: drop it first.
    dropMatch();
    training_.reset();
    // A network session that is still open is closed, so only one session runs at a time.
    if (network_)
        network_->close();
    training_ = std::make_unique<Match>(kickOff, setup);
    return *training_;
}

void App::endTraining() {
    if (!training_)
        return;
    // Only a scene that draws this training match is dropped; a scene showing any other match
    // stays.
    if (gameScene && &gameScene->match() == training_.get())
        dropMatch();
    training_.reset();
}

netplay::NetworkGame& App::network() {
    // Created on first use and reused after that.
    if (!network_)
        network_ = std::make_unique<netplay::NetworkGame>(*this);
    return *network_;
}
