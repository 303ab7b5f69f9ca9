// The main menu: training, network play, replays, options, how to play and
// exit in an animated carousel.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ipanel.h"

class MainMenuInterface : public Screen {
public:
    explicit MainMenuInterface(App& app);
    void keyDown(int key) override;
    void keyUp(int key) override;
    void update(float dt) override;
    void activate() override;

    void selectPrevious();
    void selectNext();

    IPanel panel;
    IButton upArrow, item1, item2, item3, item4, item5, item6, downArrow;
    static constexpr int itemCount = 6;

    // Carousel state, shared by every main menu.
    static int currentItem;
    static int previousItem;
    static float animationTime; // seconds, -1 while no animation runs
    static bool animationStart;

private:
    IButton& item(int number);
    void hideItems();
    void showItem(int number);
    void limitArrows();
    void moveItem(int d);
    void runCurrentItem();
};
