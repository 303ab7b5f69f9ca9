// The one place that swaps the scene behind the screens: the game scene of a
// match or the menu backdrop. Each call deletes what it replaces.
#pragma once

class Match;
class ZelvikfootballGameScene;

namespace scenes {

// The game scene of `match`, shown from now on; the last match's scene and the
// menu backdrop are gone. The caller sets its state and camera.
ZelvikfootballGameScene& showMatch(Match& match);
// The menu backdrop, shown from now on (the one there is, or a new one); no
// match scene is left.
void showMenu();
// Drops the match's scene, before the match it draws goes away.
void dropMatch();

} // namespace scenes
