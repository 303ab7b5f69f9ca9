/*
 * Runs the in-game display. The constructor names the spell widgets, builds every widget from the
 * layout file, hides the Ready button, the hint and the key card, and hooks the match's score text
 * into setScore. The destructor removes that hook. Mouse and key events first go to the base
 * Interface, then on to the current scene; left clicks reach the scene only when they landed on
 * the background. update fills the mana and time percentages each frame, and line1 and line2 read
 * them through pointers. setNetworkMatch hides the spell column and records how each widget was,
 * so it can put them back later.
 */
#include "game/screens/gameinterface.h"

#include "game/app.h"
#include "game/gamescene.h"
#include "game/screens/gamemenuinterface.h"
#include "game/screens/screens.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/keys.h"
#include "sim/spells/clmines.h"
#include "sim/spells/special.h"

#include <algorithm>

GameInterface::GameInterface(App& app) : Screen(app) {
    enter("HelpBg", helpBg);
    enter("HelpName", helpName);
    enter("HelpLevel", helpLevel);
    enter("HelpMana", helpMana);
    enter("HelpRadial", helpRadial);
    enter("HelpTime", helpTime);
    enter("HelpStrenght", helpStrenght);
    enter("Slow", slow);
    enter("Fast", fast);
    enter("Heal", heal);
    enter("Freeze", freeze);
    enter("Mines", mines);
    registerCallback("ReadyBtnOnClick", [this](Interface&) {
        // When a network check is set and returns false, nothing changes: the scene stays unlocked
        // and Ready stays visible so the player can try again.
        if (networkReady_ && !networkReady_())
            return;
        if (app_.gameScene)
            app_.gameScene->setState(GameScene::LOCKED);
        showReady(false);
    });
    // The lines hold the addresses of these floats, so update only writes the numbers and the
    // lines follow.
    line1.value = &manaPercent;
    line2.value = &timePercent;
    build({&frame,      &score,    &spellBar,     &helpBg, &helpName, &helpLevel, &helpMana,
           &helpRadial, &helpTime, &helpStrenght, &slow,   &fast,     &heal,      &bar1,
           &bar2,       &freeze,   &bar3,         &mines,  &bar5,     &line1,     &line2,
           &ready,      &line3,    &keysCard,     &hintBg, &hintLine},
          "Data/interface/game.txt");
    // The plate link is set after build, which places both widgets.
    score.plate = &frame;
    showReady(false);
    showHint(false);
    keysCard.visible = false;
    // The lambda captures this, which is why the destructor must clear the sink.
    ZelvikfootballGameScene::setScoreSink([this](const std::string& text) { setScore(text); });
}

// The match must not report its score into a display that is gone.
GameInterface::~GameInterface() {
    ZelvikfootballGameScene::setScoreSink(nullptr);
}

void GameInterface::enter(const std::string& name, IObject& widget) {
    // Owner is set before registering, so the spell widgets know their screen from the start.
    widget.owner = this;
    spellWidgets_.enter(name, &widget);
}

void GameInterface::showReady(bool show) {
    ready.enabled = show;
    ready.tabStop = show;
    ready.visible = show;
}

void GameInterface::showHint(bool show) {
    hintBg.visible = show;
    hintLine.visible = show;
}

void GameInterface::toggleKeys() {
    keysCard.visible = !keysCard.visible;
}

void GameInterface::setNetworkMatch(bool network, std::function<bool()> ready, bool spells) {
    networkReady_ = network ? std::move(ready) : nullptr;
    // The hidden list must be empty before hiding. A second call for a spell-less network match
    // would otherwise record the already-hidden false flags and lose the original state.
    if (network && !spells && hiddenSpells_.empty()) {
        for (IObject* w : std::initializer_list<IObject*>{
                 &spellBar, &helpBg, &helpName, &helpLevel, &helpMana, &helpRadial, &helpTime, &helpStrenght,
                 &slow, &fast, &heal, &bar1, &bar2, &freeze, &bar3, &mines, &bar5, &line1, &line2}) {
            hiddenSpells_.push_back({w, w->visible, w->enabled});
            w->visible = false;
            w->enabled = false;
        }
    } else if (!network || spells) {
        for (const Hidden& h : hiddenSpells_) {
            h.widget->visible = h.visible;
            h.widget->enabled = h.enabled;
        }
        hiddenSpells_.clear();
    }
}

void GameInterface::lButtonDown() {
    Interface::lButtonDown();
    // The scene gets the click only when focus is on the background, meaning no widget took it.
    if (app_.currentScene && focused == &background)
        app_.currentScene->lButtonDown();
}

void GameInterface::lButtonUp() {
    Interface::lButtonUp();
    if (app_.currentScene && focused == &background)
        app_.currentScene->lButtonUp();
}

void GameInterface::rButtonDown() {
    // Right buttons skip the base Interface and always go to the scene when one exists.
    if (app_.currentScene)
        app_.currentScene->rButtonDown();
}

void GameInterface::rButtonUp() {
    if (app_.currentScene)
        app_.currentScene->rButtonUp();
}

void GameInterface::keyDown(int key) {
    Interface::keyDown(key);
    // F1 and Escape are handled by the screen and never reach the scene. The first Escape closes
    // an open key card, and only a second Escape opens the pause menu.
    if (key == VK_F1) {
        toggleKeys();
    } else if (key == VK_ESCAPE && keysCard.visible) {
        keysCard.visible = false;
    } else if (key == VK_ESCAPE) {
        screens::pause(app_).activate();
    } else if (app_.currentScene) {
        // The cast keeps only the low 8 bits of the key code.
        app_.currentScene->keyDown(static_cast<unsigned char>(key));
    }
}

void GameInterface::keyUp(int key) {
    if (app_.currentScene)
        app_.currentScene->keyUp(static_cast<unsigned char>(key));
}

void GameInterface::update(float dt) {
    Interface::update(dt);
    if (app_.gameScene)
        manaPercent = std::clamp(static_cast<float>(app_.gameScene->player().mana), 0.0f, 100.0f);
    showMineRefusal(dt);
    // The first-kick hint hides once no mine refusal is still on screen and the player has kicked,
    // or there is no scene.
    if (hintLine.visible && refusalShown_ <= 0 && (!app_.gameScene || app_.gameScene->kicks() > 0))
        showHint(false);
    if (auto* match = dynamic_cast<ZelvikfootballGameScene*>(app_.gameScene)) {
        const float limit = match->timeLimit();
        // For example, limit 120 and elapsed 30 give 100 × (1 − 0.25) = 75. Overtime clamps to 0,
        // and a limit of 0 or less shows 0.
        timePercent = limit > 0 ? std::clamp(100.0f * (1.0f - match->elapsed() / limit), 0.0f, 100.0f) : 0.0f;
    }
}

void GameInterface::showMineRefusal(float dt) {
    const auto* mines =
        app_.gameScene ? dynamic_cast<const ClMines*>(app_.gameScene->spells().mines()) : nullptr;
    // Refusals are counted by the mines spell. Any change from the last value seen shows the
    // newest reason for 3 seconds, and the early return keeps this frame's dt from shortening it.
    if (mines && mines->refusals() != refusalsSeen_) {
        refusalsSeen_ = mines->refusals();
        hintLine.setText(mines->refusal());
        showHint(true);
        refusalShown_ = 3.0f;
        return;
    }
    // The countdown runs only while positive and hides the hint on the frame it reaches zero.
    if (refusalShown_ > 0 && (refusalShown_ -= dt) <= 0)
        showHint(false);
}

void GameInterface::activate() {
    if (app_.gameScene)
        app_.gameScene->cameraLocked = false;
    Screen::activate();
}
