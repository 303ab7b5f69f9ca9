/*
 * Runs the main menu as a carousel that shows one of six items at a time. moveItem picks the next
 * item and sets a start flag. update then runs a 0.8 s animation that crops the old and new
 * buttons with insets, and afterwards shows only the new one. previousItem differs from
 * currentItem exactly while a move is under way, which blocks further moves. The arrows are
 * disabled at either end. Return runs the current item's callback.
 */
#include "game/screens/mainmenuinterface.h"

#include "game/app.h"
#include "game/screens/helpmenuinterface.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/optionsmenuinterface.h"
#include "game/screens/replaysmenuinterface.h"
#include "game/screens/screens.h"
#include "game/screens/trainingmenuinterface.h"
#include "platform/keys.h"
#include "platform/platform.h"

#include <cmath>

// Items are numbered 1 to 6; the position is static, so a rebuilt menu opens on the same item.
int MainMenuInterface::currentItem = 1;
int MainMenuInterface::previousItem = 1;
float MainMenuInterface::animationTime = -1;
bool MainMenuInterface::animationStart = false;

MainMenuInterface::MainMenuInterface(App& app) : Screen(app) {
    // A new menu starts with no animation running, even if one was cut short.
    animationTime = -1;
    registerCallback("UpBtnOnClick", [this](Interface&) { selectPrevious(); });
    registerCallback("DownBtnOnClick", [this](Interface&) { selectNext(); });
    registerCallback("LoginBtnOnClick", [this](Interface&) { screens::login(app_).activate(); });
    registerCallback("TrainingBtnOnClick", [this](Interface&) { screens::training(app_).activate(); });
    registerCallback("OptionsBtnOnClick", [this](Interface&) { screens::options(app_).activate(); });
    registerCallback("HelpBtnOnClick", [this](Interface&) { screens::help(app_).activate(); });
    registerCallback("ExitBtnOnClick", [](Interface&) { postQuitMessage(0); });
    registerCallback("ReplaysBtnOnClick", [this](Interface&) { screens::replays(app_).activate(); });
    build({&panel, &upArrow, &item1, &item2, &item3, &item4, &item5, &item6, &downArrow},
          "Data/interface/mainmenu.txt");
}

IButton& MainMenuInterface::item(int number) {
    IButton* items[itemCount] = {&item1, &item2, &item3, &item4, &item5, &item6};
    // Out-of-range numbers are clamped: item(0) gives item1 and item(9) gives item6.
    return *items[number <= 1 ? 0 : number >= itemCount ? itemCount - 1 : number - 1];
}

void MainMenuInterface::hideItems() {
    for (int i = 1; i <= itemCount; ++i)
        item(i).visible = false;
}

void MainMenuInterface::showItem(int number) {
    hideItems();
    IButton& b = item(number);
    b.visible = true;
    // Insets are reset because the animation leaves the button cropped.
    b.insets = IInsets{};
}

void MainMenuInterface::limitArrows() {
    upArrow.enabled = downArrow.enabled = true;
    if (currentItem <= 1)
        upArrow.enabled = false;
    if (currentItem >= itemCount)
        downArrow.enabled = false;
}

void MainMenuInterface::activate() {
    Screen::activate();
    showItem(currentItem);
    // Setting previousItem to currentItem marks that no move is in progress.
    previousItem = currentItem;
    limitArrows();
}

void MainMenuInterface::selectPrevious() {
    // The enabled and pressed checks keep moves from starting at the first or last item or during
    // an animation.
    if (upArrow.enabled && !upArrow.pressed)
        moveItem(-1);
}

void MainMenuInterface::selectNext() {
    if (downArrow.enabled && !downArrow.pressed)
        moveItem(+1);
}

void MainMenuInterface::moveItem(int d) {
    if (previousItem != currentItem)
        return; // an animation runs
    if (currentItem + d < 1)
        currentItem = 1 - d;
    if (currentItem + d > itemCount)
        currentItem = itemCount - d;
    if (currentItem + d != previousItem) {
        upArrow.enabled = downArrow.enabled = true;
        previousItem = currentItem;
        currentItem += d;
        hideItems();
        // The flag lets update start the clock, so the frame of the click adds no time.
        animationStart = true;
    }
}

void MainMenuInterface::update(float dt) {
    Interface::update(dt);
    if (animationStart) {
        animationTime = 0;
        animationStart = false;
    }
    if (animationTime >= 0 && animationTime < 0.8f && previousItem != currentItem) {
        IButton& p = item(currentItem);
        IButton& q = item(previousItem);
        // c eases from 1 toward 0. At t = 0 it is 1; at t = 0.8, log10(301) ≈ 2.479, so c ≈ 0.009.
        // f rises the other way.
        const float c = 1.0f - std::log10(375.0f * animationTime + 1.0f) / 2.5f;
        const float f = 1.0f - c;
        // Up means the move goes to a lower-numbered item; the matching arrow shows as pressed
        // during the animation.
        const bool up = previousItem >= currentItem;
        (up ? upArrow : downArrow).pressed = true;
        if (up) {
            q.insets.top = static_cast<int>(f * p.rect.height);
            q.insets.bottom = 0;
            p.insets.bottom = static_cast<int>(c * q.rect.height);
            p.insets.top = 0;
        } else {
            p.insets.top = static_cast<int>(c * p.rect.height);
            p.insets.bottom = 0;
            q.insets.bottom = static_cast<int>(f * q.rect.height);
            q.insets.top = 0;
        }
        // At the start, the new item p is inset by half its width on each side (collapsed) and the
        // old item q is not. As c falls, p opens and q closes. Both use p's width.
        p.insets.left = p.insets.right = static_cast<int>((c / 2) * p.rect.width);
        q.insets.left = q.insets.right = static_cast<int>((0.5f - c / 2) * p.rect.width);
        p.visible = q.visible = true;
    }
    // At 0.8 s the animation ends: only the new item shows, uncropped, and the arrows get their
    // normal state again.
    if (animationTime >= 0.8f) {
        animationTime = -1;
        upArrow.pressed = downArrow.pressed = false;
        showItem(currentItem);
        previousItem = currentItem;
        limitArrows();
    }
    // The clock advances only while an animation runs; -1 stays put.
    if (animationTime >= 0)
        animationTime += dt;
}

void MainMenuInterface::runCurrentItem() {
    // Straight to the item's OnClick callback: no enabled check, no click sound.
    IButton& b = item(currentItem);
    if (b.clickCallback)
        b.clickCallback(*this);
}

void MainMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_RETURN)
        runCurrentItem();
}

void MainMenuInterface::keyUp(int key) {
    // Keys act on release. Up and Down go through the same checks as the arrow buttons.
    if (key == VK_RETURN)
        runCurrentItem();
    else if (key == VK_UP)
        selectPrevious();
    else if (key == VK_DOWN)
        selectNext();
}
