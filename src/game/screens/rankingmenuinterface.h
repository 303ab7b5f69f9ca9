// The ranking of the game server (ratings extension): a page of players with
// place, rating and matches played; the top, the player's own place, a page
// higher or lower. The network session fills it.
#pragma once

namespace netplay {
class NetworkGame;
}

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"

#include <string>
#include <vector>

class RankingMenuInterface : public Screen {
public:
    // Network play, which this screen shows and drives.
    RankingMenuInterface(App& app, netplay::NetworkGame& net);
    void keyDown(int key) override;

    // Opens it on the player's own place.
    void open();
    // A page came: its lines, the line to select (-1 none). An empty page
    // leaves the one shown and says why.
    void showPage(const std::vector<std::string>& lines, int selected);
    void showMessage(const std::string& text) { message.setText(text); }

    IPanel panel;
    IList list;
    IButton top, mine, higher, lower, back;
    ILabel message;

private:
    netplay::NetworkGame& net_;
};
