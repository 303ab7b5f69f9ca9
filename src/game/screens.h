// The long-lived screens that the way to the main menu does not need are built
// the first time they are used: start-up stays short, and a player who never
// opens one never pays for it. Each call builds its screen once, stores it in
// its global pointer and returns it.
#pragma once

class LoginMenuInterface;
class GameInterface;
class GameMenuInterface;
class MultiplayerMenuInterface;
class OptionsMenuInterface;
class HelpMenuInterface;
class TrainingMenuInterface;

namespace screens {

LoginMenuInterface& login();
MultiplayerMenuInterface& multiplayer();
OptionsMenuInterface& options();
HelpMenuInterface& help();
TrainingMenuInterface& training();
// The in-game display and its pause screen come together: a match needs both,
// and Escape must not wait for a build.
GameInterface& game();
GameMenuInterface& pause();
// Everything a network session may switch to while it runs: built before the
// connection is made, when the player is waiting for the server anyway.
void prepareNetworkPlay();

} // namespace screens
