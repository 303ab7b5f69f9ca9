/*
 * Drives the connection and the lobby's controls of network play. connectAndLogin tidies the asked
 * room, makes and connects a NetClient when needed, then sends the login through its ClientPlay.
 * update pumps the client each pass and, only when receive succeeds, ticks the play and refreshes
 * latency, away notice, spells and running matches. Every control first checks play(), which is
 * null without a connection, so the lobby's buttons do nothing offline. leave and close both drop
 * the connection and clear the community and the lobby's lists; leave also drops the match scene
 * first and returns to the main menu.
 */
#include "game/netgame/netgame.h"

#include "app/core/appwindow.h"
#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/mapmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/screens.h"
#include "game/timesetting.h"
#include "game/zelvikfootballgamescene.h"

using netplay::NetworkGame;

void NetworkGame::connectAndLogin(const std::string& login, const std::string& password,
                                  const std::string& room) {
    // Spaces are trimmed at both ends and a bare number becomes a room name, so " 2 " asks for
    // "Room 2"; an empty room skips the check and is passed on empty.
    std::string asked = room;
    while (!asked.empty() && asked.front() == ' ')
        asked.erase(asked.begin());
    while (!asked.empty() && asked.back() == ' ')
        asked.pop_back();
    if (!asked.empty() && asked.find_first_not_of("0123456789") == std::string::npos)
        asked = "Room " + asked;
    if (!asked.empty() && !validRoomName(asked)) {
        errorBox("A room is named like \"Room 2\": at most 32 letters, digits and spaces");
        return;
    }
    // A new client is made only when there is none or it has no session; otherwise the login goes
    // over the existing connection.
    if (!net_ || !net_->session()) {
        // Without a time server of its own the game asks the game server, which
        // answers time queries on its port.
        setDefaultTimeServer(timeServerSetting(appWindow));
        // One session at a time: the training match is over.
        app_.endTraining();
        auto net = std::make_unique<NetClient>(appWindow.serverAddr, appWindow.serverPort);
        // Both players must play the same match: a network match keeps the
        // default restitution whatever this player's settings say.
        if (!net->connect(*this, ClientPlay::Options())) {
            errorBox("Can't connect to the server");
            return;
        }
        // net_ takes the new client only after connect succeeds, so a failed attempt leaves net_
        // as it was.
        net_ = std::move(net);
        // The blocked names belonged to the previous connection.
        community_.clear();
    }
    // play() can still be null here, and then nothing is sent.
    if (play()) {
        mainLog.write("Logging in to %s:%s as %s", appWindow.serverAddr.c_str(), appWindow.serverPort.c_str(),
                      login.c_str());
        play()->setLoginRoom(asked);
        play()->sendAuth(login, password);
    }
}

void NetworkGame::update() {
    // A client without a session is still pumped while a reconnect is under way; otherwise update
    // stops.
    if (!play() || (!net_->session() && !play()->reconnecting()))
        return;
    if (!net_->receive())
        return;
    play()->tick();
    refreshLatency();
    showAway();
    showSpells();
    askForMatches();
}

// The spell column of a network match shows the match's own budget: mana
// and cooldowns change only as stamped casts come in.
void NetworkGame::showSpells() {
    // Only a running network match with spells on and a simulation shows this budget; the training
    // scene keeps its own.
    if (!play() || !play()->spellsOn() || !app_.gameScene || !app_.gameScene->network() ||
        play()->phase() != ClientPlay::Phase::playing || !play()->sim())
        return;
    const Match& sim = *play()->sim();
    const int side = play()->side();
    ClAllSpell& spells = app_.gameScene->spells();
    spells.setPlayerLevel(play()->playerLevel(side));
    spells.player().mana = sim.budget().mana(side);
    const double now = play()->matchTime();
    // The time left is readyAt minus the match time: readyAt 12.5 at time 10.0 shows 2.5 s, and a
    // spell already ready gets zero or less.
    for (std::size_t i = 0; i < spells.spells().size(); ++i)
        spells.setCooldownLeft(i, static_cast<float>(sim.budget().readyAt(side, static_cast<int>(i)) - now));
}

bool NetworkGame::inMatch() const {
    if (!play())
        return false;
    const ClientPlay::Phase p = play()->phase();
    // The lobby and the other phases count as out of a match.
    return p == ClientPlay::Phase::setUp || p == ClientPlay::Phase::ready || p == ClientPlay::Phase::playing;
}

void NetworkGame::leave() {
    // The scene shows the play's match: it goes first.
    app_.dropMatch();
    // close is called before reset so the connection is shut before the client is destroyed.
    if (net_)
        net_->close();
    net_.reset();
    community_.clear();
    // The lists are emptied so that no stale players or invitations stay after leaving.
    if (app_.multiplayerInterface) {
        app_.multiplayerInterface->players.items.lines.clear();
        app_.multiplayerInterface->invitations.items.lines.clear();
    }
    if (app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
}

// Unlike leave, this keeps the current scene and screen and does nothing without a connection.
void NetworkGame::close() {
    if (!net_)
        return;
    net_->close();
    net_.reset();
    community_.clear();
    if (app_.multiplayerInterface) {
        app_.multiplayerInterface->players.items.lines.clear();
        app_.multiplayerInterface->invitations.items.lines.clear();
    }
}

void NetworkGame::capitulate() {
    if (play())
        play()->sendCapitulate();
}

void NetworkGame::chat(const std::string& text) {
    if (play())
        play()->sendChat(text);
}

void NetworkGame::inviteSelected() {
    if (!play() || !app_.multiplayerInterface)
        return;
    const Player* p = selectedIn(app_.multiplayerInterface->players);
    // Selecting this player's own line sends no invitation.
    if (p && p != play()->me())
        play()->sendInvite(p->id);
}

void NetworkGame::inviteAll() {
    if (play())
        play()->sendInviteAll();
}

void NetworkGame::answerSelectedInvitation(bool accept) {
    if (!play() || !app_.multiplayerInterface)
        return;
    const Player* p = selectedIn(app_.multiplayerInterface->invitations);
    if (!p)
        return;
    const uint32_t id = p->id;
    play()->sendAccept(id, accept);
    // A declined invitation leaves the list at once; an accepted one stays until the server's
    // answer changes it.
    if (!accept)
        removeLine(app_.multiplayerInterface->invitations, p);
}

const Player* NetworkGame::selectedIn(const IList& list) {
    const int s = list.items.selected;
    // selected is -1 for none, so anything outside 0..count-1 gives null.
    if (s < 0 || s >= list.count())
        return nullptr;
    // Each line's data holds the Player it was added with.
    return static_cast<const Player*>(list.items.lines[static_cast<std::size_t>(s)].data);
}

void NetworkGame::removeLine(IList& list, const void* data) {
    // removeItems takes a non-const pointer and removes the lines whose data matches.
    list.removeItems(const_cast<void*>(data));
}

bool NetworkGame::canChangeRoom() const {
    const ClientPlay* play = this->play();
    return play && play->roomsOn() && play->phase() == ClientPlay::Phase::lobby;
}

void NetworkGame::openMapChoice() {
    ClientPlay* play = this->play();
    // Without a session or the EXT_MAPS extension bit the map screen is not opened and the chat
    // says why.
    if (!play || !play->session() || !(play->extensions() & EXT_MAPS)) {
        onChatLine("*: This server sets up every match on the default field and formation");
        return;
    }
    screens::mapMenu(app_).activate();
}

bool NetworkGame::chooseMap(const std::string& field, const std::string& formation) {
    ClientPlay* play = this->play();
    if (!play || !play->session())
        return false;
    std::string error;
    // On refusal sendMapChoice fills error, which is shown in the chat.
    if (!play->sendMapChoice(field, formation, error)) {
        onChatLine("*: Map not sent: " + error);
        return false;
    }
    return true;
}

std::string NetworkGame::mapField() const {
    const ClientPlay* play = this->play();
    // "default" stands for no choice made, or no connection.
    return play && play->mapChoice() ? play->mapChoice()->field : std::string("default");
}

std::string NetworkGame::mapFormation() const {
    const ClientPlay* play = this->play();
    return play && play->mapChoice() ? play->mapChoice()->formation : std::string("default");
}

std::string NetworkGame::mapLine() const {
    // Beside the MAP button: long names are cut so that the line fits.
    auto shortName = [](const std::string& name) {
        // Up to 14 characters stay whole; a 20-character name becomes its first 12 plus "..",
        // again 14.
        return name.size() > 14 ? name.substr(0, 12) + ".." : name;
    };
    return "Map: " + shortName(mapField()) + " / " + shortName(mapFormation());
}

std::string NetworkGame::roomLine() const {
    const ClientPlay* play = this->play();
    // An empty line hides the room display.
    if (!play || !play->roomsOn() || play->room().empty())
        return std::string();
    const uint32_t online = play->online();
    // For example "Room 2   |   57 online in all".
    return play->room() + "   |   " + std::to_string(online) + " online in all";
}
