/*
 * Handles the community side of the lobby, plus a few other lobby lines. The server's block list
 * and answers arrive as callbacks that update community_ and redraw or extend the lobby. Block and
 * report go out through a Sender whose functions call the current ClientPlay, aimed at the player
 * selected in the lobby's players list. onChatLine adds a line to both the chat list and the log,
 * and refreshLatency rewrites the own line only when the shown latency changes.
 */
#include "game/netgame/netgame.h"

#include "game/app.h"
#include "game/screens/multiplayermenuinterface.h"

using netplay::NetworkGame;

// Joins the names for the log: {"Ann", "Bo"} gives "Ann, Bo", and an empty list logs "nobody". The
// lobby lines are then redrawn so their text and colour follow the new block list.
void NetworkGame::onBlocks(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names)
        list += (list.empty() ? "" : ", ") + n;
    mainLog.write("Blocked: %s", list.empty() ? "nobody" : list.c_str());
    community_.setBlocked(names);
    refreshLobbyLines();
}

void NetworkGame::onCommunityAnswer(uint32_t request, bool done, const std::string& text) {
    onChatLine(LobbyCommunity::answerLine(done, text));
    // The reason box is emptied only after a report was done, so a refused report keeps the typed
    // reason.
    if (request == CMSG_REPORT && done && app_.multiplayerInterface)
        app_.multiplayerInterface->reportReason.setText("");
}

std::string NetworkGame::selectedName() const {
    if (!play() || !app_.multiplayerInterface)
        return std::string();
    const Player* p = selectedIn(app_.multiplayerInterface->players);
    // Empty when nothing is selected, when no lobby is shown, or when the selection is the own
    // player.
    return p && p != play()->me() ? p->name : std::string();
}

LobbyCommunity::Sender NetworkGame::communitySender() {
    LobbyCommunity::Sender send;
    // With the community extension off, the Sender's functions are left empty.
    if (!communityOn())
        return send;
    ClientPlay* play = this->play();
    send.block = [play](const std::string& name, bool on) { return play->sendBlock(name, on); };
    send.report = [play](const std::string& name, const std::string& reason) {
        return play->sendReport(name, reason);
    };
    return send;
}

LobbyCommunity::Controls NetworkGame::communityControls(const std::string& reason) const {
    return community_.controls(communityOn(), selectedName(), reason);
}

void NetworkGame::blockSelected(bool on) {
    const std::string problem = community_.block(communitySender(), selectedName(), on);
    if (!problem.empty())
        onChatLine(problem);
}

bool NetworkGame::reportSelected(const std::string& reason) {
    const std::string problem = community_.report(communitySender(), selectedName(), reason);
    if (!problem.empty())
        onChatLine(problem);
    return problem.empty();
}

void NetworkGame::onMapRefused(const std::string& text) {
    onChatLine("*: " + text);
}

void NetworkGame::onInvitationRemoved(const Player& inviter) {
    if (app_.multiplayerInterface)
        removeLine(app_.multiplayerInterface->invitations, &inviter);
}

void NetworkGame::onChatLine(const std::string& line) {
    if (!app_.multiplayerInterface)
        return;
    app_.multiplayerInterface->chat.addItem(line, nullptr);
    mainLog.write("Chat: %s", line.c_str());
}

// Our own latency beside our name; the server tells nobody else's.
void NetworkGame::refreshLatency() {
    if (!play() || !app_.multiplayerInterface || !play()->me() || !net_->session())
        return;
    const int ms = static_cast<int>(net_->session()->getLatency() / 10000);
    // shownLatency_ is -1 after the own player is added, so the first measurement always redraws;
    // after that, only a change does.
    if (ms == shownLatency_)
        return;
    shownLatency_ = ms;
    for (IList::Item& item : app_.multiplayerInterface->players.items.lines)
        if (item.data == play()->me())
            item.text = lobbyLine(*play()->me());
}
