/*
 * Swaps the global scene pointers, clearing currentScene before a scene it points at is deleted,
 * so it never refers to a freed scene.
 */
#include "game/scenes.h"

#include "app/core/globals.h"
#include "game/zelvikfootballgamescene.h"
#include "scene/scene.h"

namespace scenes {

void dropMatch() {
    if (!gameScene)
        return;
    if (currentScene == gameScene)
        currentScene = nullptr;
    delete gameScene;
    gameScene = nullptr;
}

ZelvikfootballGameScene& showMatch(Match& match) {
    currentScene = nullptr;
    dropMatch();
    delete menuScene;
    menuScene = nullptr;
    auto* scene = new ZelvikfootballGameScene(match, "game");
    gameScene = scene;
    currentScene = scene;
    return *scene;
}

void showMenu() {
    dropMatch();
    if (!menuScene)
        menuScene = new MenuScene("menu");
    currentScene = menuScene;
}

} // namespace scenes
