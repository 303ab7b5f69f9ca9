/*
 * The ranking screen asks the network game for pages of the ranking and shows what comes back. The
 * buttons and open call requestRanking with a direction. The answer arrives later from outside,
 * through showPage or showMessage. Escape and Back return to the lobby screen, when the app has
 * one.
 */
#include "game/screens/rankingmenuinterface.h"

#include "game/app.h"
#include "game/netgame/netgame.h"
#include "game/screens/multiplayermenuinterface.h"
#include "platform/keys.h"

namespace {
void backToLobby(App& app) {
    if (app.multiplayerInterface)
        app.multiplayerInterface->activate();
}
} // namespace

RankingMenuInterface::RankingMenuInterface(App& app, netplay::NetworkGame& net) : Screen(app), net_(net) {
    registerCallback("TopBtnOnClick", [this](Interface&) { net_.requestRanking(netplay::RankingAsk::top); });
    registerCallback("MineBtnOnClick",
                     [this](Interface&) { net_.requestRanking(netplay::RankingAsk::mine); });
    registerCallback("HigherBtnOnClick",
                     [this](Interface&) { net_.requestRanking(netplay::RankingAsk::higher); });
    registerCallback("LowerBtnOnClick",
                     [this](Interface&) { net_.requestRanking(netplay::RankingAsk::lower); });
    registerCallback("BackBtnOnClick", [this](Interface&) { backToLobby(app_); });
    registerCallback("RankingListBtnUpOnClick", [this](Interface&) { list.scrollUp(); });
    registerCallback("RankingListBtnDownOnClick", [this](Interface&) { list.scrollDown(); });
    registerCallback("RankingListOnClick", [](Interface&) {});
    build({&panel, &list, &list.upButton, &list.downButton, &top, &mine, &higher, &lower, &back, &message},
          "Data/interface/rankingmenu.txt");
}

void RankingMenuInterface::open() {
    // The list is cleared before asking, so an old page never shows under "Asking the server...".
    // A false result means the server keeps no ranking.
    activate();
    list.items.lines.clear();
    list.items.selected = -1;
    list.first = 0;
    message.setText(net_.requestRanking(netplay::RankingAsk::mine) ? "Asking the server..."
                                                                   : "This server keeps no ranking");
}

void RankingMenuInterface::showPage(const std::vector<std::string>& lines, int selected) {
    // For example, Higher at the top: the old page stays listed and only the message changes.
    if (lines.empty()) {
        message.setText("No more players that way");
        return;
    }
    list.items.lines.clear();
    list.first = 0;
    for (const std::string& l : lines)
        list.addItem(l, nullptr);
    list.items.selected = selected;
    // The player's own line in view.
    if (selected > 0)
        while (list.first + 3 < selected && list.first + 1 < list.count())
            list.scrollDown();
    // Clears "Asking the server..." or an earlier "No more players" note.
    message.setText("");
}

void RankingMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE)
        backToLobby(app_);
}
