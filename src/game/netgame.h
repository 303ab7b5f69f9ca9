// Network play in the game: connects, runs the session logic every pass and
// shows what it says on the lobby, the in-game display and the game scene.
// The session's types stay inside netgame.cpp (the protocol's Message template
// and the platform's window Message share a name).
#pragma once

#include <memory>
#include <string>

#include "game/lobbycommunity.h"

namespace netplay {

// What the App owns while the game plays on the network: the connection and
// the lobby's and the match's state on screen.
class NetworkGame;
struct NetworkGameDeleter {
    void operator()(NetworkGame* game) const;
};
using NetworkGamePtr = std::unique_ptr<NetworkGame, NetworkGameDeleter>;
NetworkGamePtr makeNetworkGame();
// Ends its connection, if any, and empties the lobby's lists; no screen changes.
void close(NetworkGame& game);

// The login screen's button: connect when not connected, then log in; with
// the rooms extension, then move to `room` ("Room 2", or "2" for it; empty:
// the room the server gives). A room that cannot be a room's name is refused
// before connecting.
void connectAndLogin(const std::string& login, const std::string& password, const std::string& room);
// Once a pass, before the scene: the session's packets, ping, the running world.
void update();
// The lobby's exit: CMSG_EXIT, connection closed, main menu.
void leave();
// The pause menu's leave during a network match: give up.
void capitulate();
bool inMatch();
bool connected();

// Lobby controls.
void chat(const std::string& text);
void inviteSelected();
void inviteAll();
void answerSelectedInvitation(bool accept);
// Spectating and replays (the server's extensions): watch the match selected
// in the running matches; fetch the last match's record into the replays folder.
bool canWatch();
void watchSelected();
bool canSaveReplay();
void saveReplay();
// Ratings: a page of the ranking (higher / lower go on from the page shown),
// the player's history. False when the server keeps no ratings.
enum class RankingAsk { top, mine, higher, lower };
bool ratingsOn();
bool requestRanking(RankingAsk ask);
bool requestHistory();
// Fetches the record of a line of the history into the replays folder.
void fetchHistoryReplay(int line);
// The lobby's MAP (maps extension): opens the choice of field and formation,
// or says in the chat why there is none; sends a choice; the choice in force
// and its line for the lobby.
void openMapChoice();
bool chooseMap(const std::string& field, const std::string& formation);
std::string mapField();
std::string mapFormation();
std::string mapLine();
// Above the players list (rooms extension): the lobby room and the count
// online in all; empty when the server has no rooms.
std::string roomLine();
// The lobby's NEXT ROOM: asks for the rooms, then moves to the next one after
// this player's with space (in the order of their numbers, round to Room 1).
bool canChangeRoom();
void nextRoom();
// Under the players list (community extension): what Block, Unblock and
// Report allow for the selected player and the reason typed; block or
// unblock that player; report it (true when sent). The server's answers show
// as lobby lines.
bool communityOn();
LobbyCommunity::Controls communityControls(const std::string& reason);
void blockSelected(bool on);
bool reportSelected(const std::string& reason);

} // namespace netplay
