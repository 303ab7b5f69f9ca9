/*
 * Runs the game scene and the in-game display for a network match. onMatchSetUp shows the scene,
 * hooks its kicks, spells and mines to the ClientPlay, sets the camera for the own side and shows
 * the ready button. onMatchStarted then hides that button and locks the scene. The scores and
 * names beside the plate are always written own-first. gaveUp_ and shownAway_ carry state between
 * callbacks to decide the verdict and the countdown. Leaving a match goes through toLobby, while
 * losing the connection for good goes through onDisconnected.
 */
#include "game/netgame/netgame.h"

#include "app/camera.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/zelvikfootballgamescene.h"

using netplay::NetworkGame;

namespace {

// The match is seen from behind the own goal.
void viewFromSide(const Table& table, int side) {
    // For example, on a 100 by 60 table, side 1 sits at (50, -25.2, 37.2), looking toward +y and
    // down; side 2 mirrors this past the far edge at y = 87.
    const float w = static_cast<float>(table.width);
    const float h = static_cast<float>(table.height);
    if (side == 1) {
        camera.setPosition(0.5f * w, -0.42f * h, 0.62f * h);
        camera.setDirection(0.0f, 0.9f * h, -0.62f * h);
    } else {
        camera.setPosition(0.5f * w, 1.42f * h, 0.62f * h);
        camera.setDirection(0.0f, -0.9f * h, -0.62f * h);
    }
    camera.setUp(0.0f, 0.0f, 1.0f);
    currentCamera = &camera;
}

} // namespace

// The opponent argument is not used here.
void NetworkGame::onMatchSetUp(bool host, const Player*) {
    Match* match = play() ? play()->match() : nullptr;
    if (!match)
        return;
    // The play logic has set the player's side on its match.
    ZelvikfootballGameScene* scene = &app_.showMatch(*match);
    // The state is set before start() runs.
    scene->setState(GameScene::ONLINE);
    scene->start();
    ClientPlay* play = this->play();
    // The scene asks the play whether a position is on the own half, and it sends its kicks
    // through the play.
    scene->setNetwork([play](int piece, const MyVector3<double>& p) { return play->onOwnHalf(piece, p); },
                      [play](int piece, const MyVector3<double>& v) { return play->sendKick(piece, v); });
    const bool spells = play->spellsOn();
    // Spell and mine hooks are installed only when the server has those features on.
    if (spells)
        scene->setNetworkSpells(
            [play](int spell, int caster, int target) { play->sendCast(spell, caster, target); });
    if (play->minesOn())
        scene->setNetworkMines([play](double x, double y) { play->sendMine(x, y); });
    // The host sees the match from side 1 and the guest from side 2.
    viewFromSide(match->world().table, host ? 1 : 2);
    mainLog.write("Match set up, %s", host ? "hosting (side 1)" : "guest (side 2)");
    if (app_.gameInterface) {
        // The ready button sends sendReady; the spells flag tells the display whether to offer
        // them.
        app_.gameInterface->setNetworkMatch(
            true, [play] { return play->sendReady(); }, spells);
        app_.gameInterface->showReady(true);
        app_.gameInterface->activate();
    }
    showScore();
}

void NetworkGame::onMatchSetUpFailed(const std::string& message) {
    errorBox("%s", message.c_str());
}

void NetworkGame::onMatchStarted() {
    // Cleared at every start, so a capitulation seen earlier cannot decide this match's verdict.
    gaveUp_ = 0;
    mainLog.write("Match started");
    // Where the pieces stand, as the server relayed both players' set-ups: a
    // player can tell whether the own arrangement arrived as placed.
    if (Match* match = play() ? play()->match() : nullptr) {
        std::string line = "Kick-off:";
        char piece[64];
        const std::vector<Piece>& dibs = match->kickOffWorld().dibs;
        for (std::size_t i = 0; i < dibs.size(); ++i) {
            // Each piece is logged with its index and position to one decimal, for example " 0
            // (12.5, 3.0)".
            std::snprintf(piece, sizeof piece, " %zu (%.1f, %.1f)", i, dibs[i].mpos.x, dibs[i].mpos.y);
            line += piece;
        }
        mainLog.write("%s", line.c_str());
    }
    if (app_.gameInterface)
        app_.gameInterface->showReady(false);
    if (app_.gameScene)
        app_.gameScene->setState(GameScene::LOCKED);
    showScore();
}

// Each player sees the own team in blue, so the own name and score come first,
// by the plate's blue badge.
void NetworkGame::showScore() {
    if (!app_.gameInterface || !play())
        return;
    const Player* me = play()->me();
    const Player* other = play()->opponent();
    const bool host = play()->host();
    // For a guest with hostScore 2 and guestScore 1, mine is 1 and theirs is 2.
    const int mine = host ? play()->hostScore() : play()->guestScore();
    const int theirs = host ? play()->guestScore() : play()->hostScore();
    app_.gameInterface->setScore(ZelvikfootballGameScene::scoreText(mine, theirs));
    app_.gameInterface->setScoreNames(me ? me->name : std::string("you"),
                                      other ? other->name : std::string("?"));
}

void NetworkGame::onKick(const SmsgKick& kick) {
    mainLog.write("Kick of piece %u at %.3f s", kick.index, kick.kickTime);
}

void NetworkGame::onMine(const SmsgMine& mine) {
    mainLog.write("Mine of side %u at (%.1f, %.1f), %.3f s", mine.side, mine.position.x, mine.position.y,
                  mine.mineTime);
}

void NetworkGame::onCastRefused(const std::string& spell, const std::string& reason) {
    onChatLine("*: " + spell + " refused: " + reason);
}

void NetworkGame::onGoal(int side, int hostScore, int guestScore) {
    mainLog.write("Goal by side %d: %d : %d", side, hostScore, guestScore);
    showScore();
}

void NetworkGame::toLobby() {
    app_.showMenu();
    if (app_.gameInterface) {
        app_.gameInterface->setNetworkMatch(false, nullptr);
        app_.gameInterface->setScoreNames("", "");
    }
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->activate();
}

void NetworkGame::onSetUpCancelled() {
    onChatLine("*: The match set-up was cancelled");
    toLobby();
}

void NetworkGame::onCapitulated(bool byMe) {
    gaveUp_ = byMe ? 1 : 2;
    mainLog.write("%s", byMe ? "You gave up" : "The opponent gave up");
}

void NetworkGame::onMatchOver(const MatchVerdict& v) {
    const int hostScore = v.hostScore;
    const int guestScore = v.guestScore;
    const bool host = play() && play()->host();
    const int mine = host ? hostScore : guestScore;
    const int theirs = host ? guestScore : hostScore;
    const int side = host ? 1 : 2;
    const bool won = v.winner == side;
    // With the server's reason the verdict is the server's: a player who
    // leaves or drops loses, whatever the score. Without it, whoever gives up
    // loses and otherwise the score decides.
    const char* result = nullptr;
    // A negative winner switches on 0 instead of the server's reason. For example, a guest with
    // hostScore 3, guestScore 1, winner 2 and reason left gets "*: Match over. Your opponent left:
    // you won 1 : 3".
    switch (v.winner < 0 ? 0u : v.reason) {
    case static_cast<uint32_t>(EndReasonCode::capitulation):
        result = won ? "Your opponent gave up: you won" : "You gave up and lost";
        break;
    case static_cast<uint32_t>(EndReasonCode::left):
        result = won ? "Your opponent left: you won" : "You left and lost";
        break;
    case static_cast<uint32_t>(EndReasonCode::dropped):
        result = won ? "Your opponent's line dropped and did not come back: you won"
                     : "Your line dropped for too long: you lost";
        break;
    case static_cast<uint32_t>(EndReasonCode::shutdown):
        result = v.winner == 0 ? "The server shut down: a draw"
                 : won         ? "The server shut down: you won"
                               : "The server shut down: you lost";
        break;
    case static_cast<uint32_t>(EndReasonCode::timeUp):
        result = v.winner == 0 ? "A draw" : won ? "You won" : "You lost";
        break;
    default:
        // gaveUp_ is 1 when the player gave up and 2 when the opponent did, as set by
        // onCapitulated.
        result = gaveUp_ == 1    ? "You gave up and lost"
                 : gaveUp_ == 2  ? "Your opponent gave up: you won"
                 : mine > theirs ? "You won"
                 : mine < theirs ? "You lost"
                                 : "A draw";
        break;
    }
    gaveUp_ = 0;
    // -1 makes a later away countdown draw from scratch.
    shownAway_ = -1;
    playedMatch_ = true;
    onChatLine(std::string("*: Match over. ") + result + " " + std::to_string(mine) + " : " +
               std::to_string(theirs));
    mainLog.write("Match over: %d : %d", hostScore, guestScore);
    toLobby();
}

void NetworkGame::onDisconnected() {
    app_.showMenu();
    if (app_.gameInterface) {
        app_.gameInterface->setNetworkMatch(false, nullptr);
        app_.gameInterface->setScoreNames("", "");
    }
    if (app_.multiplayerInterface) {
        // Both lobby lists are emptied, because their items point at Players of the session that
        // ended.
        app_.multiplayerInterface->players.items.lines.clear();
        app_.multiplayerInterface->invitations.items.lines.clear();
    }
    if (app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
    // The receive thread says why, when it knows; it never shows a box itself.
    const std::string reason = net_ ? net_->disconnectReason() : std::string();
    // For example, the reason "timeout" shows as "Disconnected: timeout".
    const std::string text = reason.empty() ? "Disconnected..." : "Disconnected: " + reason;
    mainLog.writeWarning("Disconnected from the game server%s%s", reason.empty() ? "" : ": ", reason.c_str());
    showMessageBox("ZelvikFootball", text.c_str(), MessageIcon::Warning);
}

// While the opponent's line is down the opponent's name beside the score
// plate counts the server's wait down.
void NetworkGame::showAway() {
    if (!play() || !app_.gameInterface)
        return;
    const std::optional<double> left = play()->opponentAwayLeft();
    // When the opponent is no longer away, the score names are restored once, and only if a
    // countdown was showing.
    if (!left) {
        if (shownAway_ >= 0) {
            shownAway_ = -1;
            showScore();
        }
        return;
    }
    // Rounded up, so 12.3 s left shows as 13 s; the names are rewritten only when the whole
    // seconds change.
    const int seconds = static_cast<int>(std::ceil(*left));
    if (seconds == shownAway_)
        return;
    shownAway_ = seconds;
    const Player* me = play()->me();
    const Player* other = play()->opponent();
    app_.gameInterface->setScoreNames(me ? me->name : std::string("you"),
                                      "waiting for " + (other ? other->name : std::string("?")) + " (" +
                                          std::to_string(seconds) + " s)");
}

void NetworkGame::onOpponentAway(const Player* opponent, double seconds) {
    mainLog.write("%s lost the connection; the server waits %.0f s",
                  opponent ? opponent->name.c_str() : "The opponent", seconds);
    showAway();
}

void NetworkGame::onOpponentBack(const Player* opponent) {
    mainLog.write("%s is back", opponent ? opponent->name.c_str() : "The opponent");
    showAway();
}

void NetworkGame::onConnectionLost() {
    mainLog.writeWarning("The connection to the game server dropped; getting back");
    // While reconnecting, the own name slot shows "reconnecting..." and the opponent keeps theirs.
    if (app_.gameInterface && inMatch())
        app_.gameInterface->setScoreNames("reconnecting...",
                                          play()->opponent() ? play()->opponent()->name : std::string("?"));
    onChatLine("*: The connection dropped; reconnecting...");
}

// Back in the running match: the scene again, at the match as it stands.
void NetworkGame::onMatchResumed() {
    ClientPlay* play = this->play();
    // Running set-up and start again rebuilds the scene, hooks, camera and score as for a new
    // match, and clears gaveUp_.
    onMatchSetUp(play->host(), play->opponent());
    onMatchStarted();
}

void NetworkGame::onReconnected(bool inMatch) {
    mainLog.write("Back on the game server%s", inMatch ? ", in the running match" : "");
    // Back in the lobby, the menus are shown again; back in a match, only the score is redrawn
    // here.
    if (!inMatch) {
        toLobby();
        onChatLine("*: Reconnected");
    } else
        showScore();
}
