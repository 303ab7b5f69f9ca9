// The in-game display: score, spell bar with its help panel, Ready button.
// Buttons and keys that hit no widget go on to the game scene.
#pragma once

#include "game/scorelabel.h"
#include "game/screens/screen.h"
#include "gui/spellwidget.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ipanel.h"

#include <functional>
#include <vector>

class GameInterface : public Screen {
public:
    explicit GameInterface(App& app);
    ~GameInterface() override;

    void lButtonDown() override;
    void lButtonUp() override;
    void rButtonDown() override;
    void rButtonUp() override;
    void keyDown(int key) override;
    void keyUp(int key) override;
    void update(float dt) override;
    void activate() override;

    void setScore(const std::string& text) { score.setText(text); }
    // Beside the score plate: the own name by the blue badge, the opponent's by
    // the red one (a network match); empty names for none.
    void setScoreNames(const std::string& own, const std::string& other) { score.setNames(own, other); }
    void showReady(bool show);
    // A network match: its Ready sends the arrangement (and stays when the
    // arrangement cannot be sent); the spell column shows only when the
    // server plays spells.
    void setNetworkMatch(bool network, std::function<bool()> ready, bool spells = false);

    IPanel frame;
    ScoreLabel score;
    IPanel spellBar;
    IPanel helpBg;
    ILabel helpName, helpLevel, helpMana, helpRadial, helpTime, helpStrenght;
    IButton slow, fast, heal, bar1, bar2, freeze, bar3, mines, bar5;
    ILine line1, line2;
    IButton ready;
    ILine line3;
    IPanel keysCard; // F1
    IPanel hintBg;
    ILabel hintLine;

    // The hint line under the match until the player's first kick.
    void showHint(bool show);
    void toggleKeys();

    // What the bars show: the player's mana and the match time left, in percent.
    float manaPercent = 0;
    float timePercent = 0;

private:
    std::function<bool()> networkReady_;
    // The spell column as it was before a network match hid it.
    struct Hidden {
        IObject* widget;
        bool visible, enabled;
    };
    std::vector<Hidden> hiddenSpells_;
    void enter(const std::string& name, IObject& widget);
    // Why a click laid no mine, on the hint line for a few seconds.
    void showMineRefusal(float dt);
    int refusalsSeen_ = 0;
    float refusalShown_ = 0;
    SpellWidgets spellWidgets_;
};
