/*
 * Shows the player's network match history. open activates the screen, empties the list and asks
 * the network object for the history. showLines later fills the list from the lines that arrive,
 * and showMessage reports status. Clicking a line asks the network object to fetch the replay for
 * the selected index; Back and Escape return to the lobby.
 */
#include "game/screens/historymenuinterface.h"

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

HistoryMenuInterface::HistoryMenuInterface(App& app, netplay::NetworkGame& net) : Screen(app), net_(net) {
    registerCallback("BackBtnOnClick", [this](Interface&) { backToLobby(app_); });
    registerCallback("HistoryListBtnUpOnClick", [this](Interface&) { list.scrollUp(); });
    registerCallback("HistoryListBtnDownOnClick", [this](Interface&) { list.scrollDown(); });
    // A line marked [replay]: its record comes into the replays folder.
    registerCallback("HistoryListOnClick",
                     [this](Interface&) { net_.fetchHistoryReplay(list.items.selected); });
    build({&panel, &list, &list.upButton, &list.downButton, &back, &message},
          "Data/interface/historymenu.txt");
}

void HistoryMenuInterface::open() {
    activate();
    // The old lines are cleared and scrolling and selection reset, so stale entries never show
    // while the request is pending.
    list.items.lines.clear();
    list.items.selected = -1;
    list.first = 0;
    // A false return from requestHistory means no request went out, so the message says the server
    // keeps none.
    message.setText(net_.requestHistory() ? "Asking the server..." : "This server keeps no history");
}

void HistoryMenuInterface::showLines(const std::vector<std::string>& lines) {
    list.items.lines.clear();
    list.first = 0;
    // Each line is added with no attached data; only its position identifies it when it is
    // clicked.
    for (const std::string& l : lines)
        list.addItem(l, nullptr);
    // An empty list gets an explanation, and any other list clears the earlier "Asking" text.
    message.setText(lines.empty() ? "No network matches yet" : "");
}

void HistoryMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE)
        backToLobby(app_);
}
