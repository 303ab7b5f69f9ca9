/*
 * A lobby screen that turns clicks and keys into requests on the network game it holds by
 * reference. Each frame it reads that game's state back into its widgets. The constructor binds a
 * callback to each named button and then builds the widgets from the layout file. update enables,
 * hides or retitles controls from net_ queries, so this screen keeps no copy of network state.
 * Keys and left presses are handled by the interface first and then, where not used here, passed
 * on to the current scene.
 */
#include "game/screens/multiplayermenuinterface.h"

#include "game/app.h"
#include "game/netgame/netgame.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/rankingmenuinterface.h"
#include "game/screens/screens.h"
#include "platform/keys.h"
#include "scene/scene.h"

MultiplayerMenuInterface::MultiplayerMenuInterface(App& app, netplay::NetworkGame& net)
    : Screen(app), net_(net) {
    registerCallback("PlayerListBtnUpOnClick", [this](Interface&) { players.scrollUp(); });
    registerCallback("PlayerListBtnDownOnClick", [this](Interface&) { players.scrollDown(); });
    registerCallback("InvitationListBtnUpOnClick", [this](Interface&) { invitations.scrollUp(); });
    registerCallback("InvitationListBtnDownOnClick", [this](Interface&) { invitations.scrollDown(); });
    registerCallback("ChatListBtnUpOnClick", [this](Interface&) { chat.scrollUp(); });
    registerCallback("ChatListBtnDownOnClick", [this](Interface&) { chat.scrollDown(); });
    registerCallback("ChatBtnOnClick", [this](Interface&) { echoChat(); });
    registerCallback("ExitBtnOnClick", [this](Interface&) { net_.leave(); });
    registerCallback("InviteBtnOnClick", [this](Interface&) { net_.inviteSelected(); });
    registerCallback("InviteAllBtnOnClick", [this](Interface&) { net_.inviteAll(); });
    registerCallback("AcceptBtnOnClick", [this](Interface&) { net_.answerSelectedInvitation(true); });
    // The small button beside Accept declines the selected invitation.
    registerCallback("AcceptAnyBtnOnClick", [this](Interface&) { net_.answerSelectedInvitation(false); });
    registerCallback("MatchListBtnUpOnClick", [this](Interface&) { matches.scrollUp(); });
    registerCallback("MatchListBtnDownOnClick", [this](Interface&) { matches.scrollDown(); });
    registerCallback("WatchBtnOnClick", [this](Interface&) { net_.watchSelected(); });
    registerCallback("SaveReplayBtnOnClick", [this](Interface&) { net_.saveReplay(); });
    registerCallback("RankingBtnOnClick", [this](Interface&) { screens::ranking(app_).open(); });
    registerCallback("HistoryBtnOnClick", [this](Interface&) { screens::history(app_).open(); });
    registerCallback("MapBtnOnClick", [this](Interface&) { net_.openMapChoice(); });
    registerCallback("NextRoomBtnOnClick", [this](Interface&) { net_.nextRoom(); });
    registerCallback("BlockBtnOnClick", [this](Interface&) { net_.blockSelected(true); });
    registerCallback("UnblockBtnOnClick", [this](Interface&) { net_.blockSelected(false); });
    registerCallback("ReportBtnOnClick", [this](Interface&) { sendReport(); });
    // These three lists get handlers that do nothing, so their click names are bound but trigger
    // no action.
    for (const char* name : {"PlayerListOnClick", "InvitationListOnClick", "ChatListOnClick"})
        registerCallback(name, [](Interface&) {});
    // Each list is followed by its own up and down buttons, which are members of that list.
    build({&panel,
           &ad,
           &b1,
           &b2,
           &b3,
           &b4,
           &b5,
           &players,
           &players.upButton,
           &players.downButton,
           &invitations,
           &invitations.upButton,
           &invitations.downButton,
           &b6,
           &chat,
           &chat.upButton,
           &chat.downButton,
           &chatText,
           &chatButton,
           &bottom,
           &matches,
           &matches.upButton,
           &matches.downButton,
           &watch,
           &saveReplay,
           &ranking,
           &history,
           &mapLabel,
           &roomLabel,
           &nextRoom,
           &reportReason,
           &block,
           &unblock,
           &report},
          "Data/interface/multiplayermenu.txt");
    // The newest chat line is the one to read.
    chat.followNewLines = true;
}

void MultiplayerMenuInterface::shareLook(IButton& shown, const IButton& other) {
    // A button looks hovered or pressed when either button of its pair is, so hovering b3 lights
    // b2.
    shown.pointed = hovered == &shown || hovered == &other;
    shown.pressed = pressed == &shown || pressed == &other;
}

void MultiplayerMenuInterface::update(float dt) {
    Interface::update(dt);
    // Send is greyed out while the field is empty. echoChat checks again because Return reaches it
    // without this button.
    chatButton.enabled = !chatText.text().empty();
    shareLook(b2, b3);
    shareLook(b4, b5);
    const int s = matches.items.selected;
    // A selected index of -1, or one at or past count(), fails the bounds checks before lines is
    // indexed. A line with null data cannot be watched.
    watch.enabled =
        net_.canWatch() && s >= 0 && s < matches.count() && matches.items.lines[static_cast<size_t>(s)].data;
    saveReplay.enabled = net_.canSaveReplay();
    // Ranking and History both follow the same ratings flag of the server.
    ranking.enabled = history.enabled = net_.ratingsOn();
    mapLabel.setText(net_.mapLine());
    roomLabel.setText(net_.roomLine());
    nextRoom.enabled = net_.canChangeRoom();
    // The community state is asked with the reason typed so far. Its answer decides which of Block
    // and Unblock is visible, since the two share one place, and which of the three controls are
    // enabled.
    const LobbyCommunity::Controls c = net_.communityControls(reportReason.text());
    block.visible = !c.showUnblock;
    unblock.visible = c.showUnblock;
    block.enabled = c.block;
    unblock.enabled = c.unblock;
    report.enabled = c.report;
    reportReason.enabled = net_.communityOn();
}

void MultiplayerMenuInterface::sendReport() {
    net_.reportSelected(reportReason.text());
}

// The line goes to the server, which sends it back to everyone: it shows when it
// comes back. Without a connection it is only echoed.
void MultiplayerMenuInterface::echoChat() {
    // Empty lines are dropped, whether they come from the button or from Return.
    if (chatText.text().empty())
        return;
    // When connected, the line only appears once the server sends it back. Offline, it is added
    // here with no data.
    if (net_.connected())
        net_.chat(chatText.text());
    else
        chat.addItem(chatText.text(), nullptr);
    // The field is cleared in both cases, so the same line is not sent twice.
    chatText.setText("");
}

void MultiplayerMenuInterface::keyDown(int key) {
    // The interface handles the key first. Return then reports when the reason field has focus,
    // and sends chat anywhere else.
    Interface::keyDown(key);
    if (key == VK_RETURN && focused == &reportReason)
        sendReport();
    else if (key == VK_RETURN)
        echoChat();
    else if (key == VK_ESCAPE) {
        // Escape only asks the network game to leave; this method switches to no screen.
        net_.leave();
    } else if (app_.currentScene) {
        // Keys not used here go to the scene, narrowed to unsigned char, so a code above 255
        // wraps: 0x141 arrives as 0x41.
        app_.currentScene->keyDown(static_cast<unsigned char>(key));
    }
}

void MultiplayerMenuInterface::lButtonDown() {
    // The scene receives every left press after the interface, whether or not a widget took it.
    Interface::lButtonDown();
    if (app_.currentScene)
        app_.currentScene->lButtonDown();
}
