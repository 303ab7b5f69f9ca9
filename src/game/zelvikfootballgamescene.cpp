/*
 * Runs a match's scene: start() starts the match and the table, and updateRules() advances the
 * match each frame and turns its events into table rebuilds, deselection and sounds. Score text
 * reaches the display through one static sink shared by every scene. The match's score hook, set
 * in the constructor, calls that sink whenever it fires.
 */
#include "game/zelvikfootballgamescene.h"

#include "audio/audio.h"
#include "sim/physics.h"
#include "sim/world.h"

namespace {
// Empty until setScoreSink() is called, so every caller checks it before calling.
std::function<void(const std::string&)>& scoreSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
} // namespace

void ZelvikfootballGameScene::setScoreSink(std::function<void(const std::string&)> sink) {
    scoreSink() = std::move(sink);
}

std::string ZelvikfootballGameScene::scoreText(int score1, int score2) {
    // Scores 2 and 1 give "2 : 1".
    return std::to_string(score1) + " : " + std::to_string(score2);
}

ZelvikfootballGameScene::ZelvikfootballGameScene(Match& match, const std::string& name)
    : GameScene(match, name) {
    match.setScoreHook([](int s1, int s2) {
        if (scoreSink())
            scoreSink()(scoreText(s1, s2));
    });
}

void ZelvikfootballGameScene::start() {
    deselectDib();
    match_.start();
    // Outside training the display is reset to "0 : 0" at once.
    if (match_.kind() != Match::Kind::training && scoreSink())
        scoreSink()(scoreText(0, 0));
    table().rebuildIfNeeded();
}

void ZelvikfootballGameScene::updateRules(float dt) {
    // Mines run out between passes; one gone during the pass went off.
    const size_t minesBefore = match_.mines().size();
    match_.advance(dt);
    // A finished match switches the scene to ONLINE, and the events of this pass are not handled.
    if (match_.over()) {
        setState(ONLINE);
        return;
    }
    bool mineHit = false;
    for (const MatchEvent& e : match_.events()) {
        if (e.kind == MatchEvent::goal) {
            table().rebuildIfNeeded();
            deselectDib(); // the kick-off put every piece back unselected
        }
        if (e.kind == MatchEvent::contact && e.type == event_piece)
            playEffect(Physics::collisionSound());
        if (e.kind == MatchEvent::contact && e.type == event_mine)
            mineHit = true;
    }
    // The sound needs both a mine contact and fewer mines than before the pass: 3 before and 2
    // after, with a contact, plays it.
    if (mineHit && match_.mines().size() < minesBefore)
        playEffect(Physics::mineSound());
}

MenuScene::MenuScene(const std::string& name) {
    // Resources are loaded before the menu is attached under the root.
    loadResources(name);
    addObject(root(), &menu_);
}
