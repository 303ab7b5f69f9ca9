// The lobby: players online, invitations, chat, the running matches to watch
// and the last match's replay to save; blocking and reporting a player.
#pragma once

namespace netplay {
class NetworkGame;
}

#include "game/screens/screen.h"
#include "gui/widgets/iad.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"

class MultiplayerMenuInterface : public Screen {
public:
    // Network play, which this screen shows and drives.
    MultiplayerMenuInterface(App& app, netplay::NetworkGame& net);
    void lButtonDown() override;
    void keyDown(int key) override;
    void update(float dt) override;
    void echoChat();
    // Sends the report with the reason typed; the field empties once the
    // server took it (a refusal leaves it to try again).
    void sendReport();

    IPanel panel;
    IAd ad;
    IButton b1, b2, b3, b4, b5;
    IList players, invitations;
    IButton b6;
    IList chat;
    IEdit chatText;
    IButton chatButton;
    IPanel bottom;
    // The running matches of the server, and what the player can do with them.
    IList matches;
    IButton watch, saveReplay;
    // The server's ranking and the player's history (ratings).
    IButton ranking, history;
    // The field and formation of the matches this player sets up (MAP).
    ILabel mapLabel;
    // The lobby room and how many are online in all (rooms).
    ILabel roomLabel;
    // Moves to the next room with space (rooms).
    IButton nextRoom;
    // Under the players list, for its selected player (community): the reason
    // a report gives, Block or Unblock in one place, Report.
    IEdit reportReason;
    IButton block, unblock, report;

private:
    // b2/b3 and b4/b5 look like one control: the first shows the state of both.
    void shareLook(IButton& shown, const IButton& other);
    netplay::NetworkGame& net_;
};
