// The long-lived screens that the way to the main menu does not need are built
// the first time they are used: start-up stays short, and a player who never
// opens one never pays for it. Each call builds its screen once into the
// app, which owns it, and returns it.
#pragma once

#include <string>

class App;
class LoginMenuInterface;
class GameInterface;
class GameMenuInterface;
class MultiplayerMenuInterface;
class ReplayInterface;
class ReplaysMenuInterface;
class OptionsMenuInterface;
class HelpMenuInterface;
class TrainingMenuInterface;
class RankingMenuInterface;
class HistoryMenuInterface;
class MapMenuInterface;

namespace screens {

LoginMenuInterface& login(App& app);
MultiplayerMenuInterface& multiplayer(App& app);
OptionsMenuInterface& options(App& app);
HelpMenuInterface& help(App& app);
TrainingMenuInterface& training(App& app);
// The lobby's choice of field and formation.
MapMenuInterface& mapMenu(App& app);
// The in-game display and its pause screen come together: a match needs both,
// and Escape must not wait for a build.
GameInterface& game(App& app);
GameMenuInterface& pause(App& app);
// Everything a network session may switch to while it runs: built before the
// connection is made, when the player is waiting for the server anyway.
void prepareNetworkPlay(App& app);
// The replays list and the viewer (records and spectating).
ReplaysMenuInterface& replays(App& app);
// The server's ranking and the player's history (network play, ratings).
RankingMenuInterface& ranking(App& app);
HistoryMenuInterface& history(App& app);
ReplayInterface& replay(App& app);
// `zelvikfootball --replay FILE`: the record the game opens instead of the
// intro once it has loaded (an absolute path; empty for none).
void replayAtStart(const std::string& path);
// After loading: opens that record in the viewer, or shows why it cannot and
// goes on to the main menu. False when there was none to open.
bool openReplayAtStart(App& app);

} // namespace screens
