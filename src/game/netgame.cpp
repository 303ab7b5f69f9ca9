/*
 * Ties the network client to the screens: NetworkGame owns a NetClient, receives ClientPlay's
 * events as its PlayListener and turns them into lobby lines, chat lines, score plates, scenes and
 * message boxes. The app's single instance is reached through networkGame(), and the free
 * functions in netplay forward the menus' requests to it. update() runs the receive, the play
 * logic's tick and the refreshes of latency, away countdown, spell column and running-matches
 * list. A match goes from set-up (an ONLINE scene) to started (LOCKED) to over (back to the
 * lobby); a resumed match replays the first two steps.
 */
#include "game/netgame.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/gameinterface.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/mapmenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/rankingmenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/replaysmenuinterface.h"
#include "game/screens/screens.h"
#include "game/timesetting.h"
#include "game/zelvikfootballgamescene.h"
#include "net/clientsession.h"
#include "net/extensions.h"
#include "net/messages.h"
#include "net/timer.h"
#include "net/worldsocket.h"
#include "play/clientplay.h"
#include "play/netclient.h"
#include "play/playlistener.h"
#include "play/watchedmatch.h"
#include "record/record.h"
#include "sim/Magic/Special.h"

namespace netplay {

// Its state lasts as long as the object: close and leave drop the connection, the blocked names
// and the lobby lists, but keep the other fields.
class NetworkGame : public PlayListener {
public:
    void connectAndLogin(const std::string& login, const std::string& password, const std::string& room);
    void update();
    void leave();
    void close();
    void capitulate();
    bool inMatch() const;
    ClientPlay* play() { return net_ ? net_->play() : nullptr; }
    const ClientPlay* play() const { return net_ ? net_->play() : nullptr; }

    void chat(const std::string& text);
    void inviteSelected();
    void inviteAll();
    void answerSelectedInvitation(bool accept);

    void onAuthenticated(const Player& me) override;
    void onAuthRefused(const std::string& reason) override;
    void onPlayersCleared() override;
    void onPlayerAdded(const Player& player, const std::string& line) override;
    void onPlayerRemoved(const Player& player) override;
    void onInvitationAdded(const Player& inviter) override;
    void onInvitationRemoved(const Player& inviter) override;
    void onChatLine(const std::string& line) override;
    void onMatchSetUp(bool host, const Player* opponent) override;
    void onMatchSetUpFailed(const std::string& message) override;
    void onSetUpCancelled() override;
    void onMatchStarted() override;
    void onGoal(int side, int hostScore, int guestScore) override;
    void onKick(const SmsgKick& kick) override;
    void onMine(const SmsgMine& mine) override;
    void onCastRefused(const std::string& spell, const std::string& reason) override;
    void onCapitulated(bool byMe) override;
    void onMatchOver(const MatchVerdict& v) override;
    void onDisconnected() override;
    void onOpponentAway(const Player* opponent, double seconds) override;
    void onOpponentBack(const Player* opponent) override;
    void onConnectionLost() override;
    void onMatchResumed() override;
    void onReconnected(bool inMatch) override;
    void onRunningMatches() override;
    void onWatchStarted() override;
    void onWatchEnded(const WatchEnd& end) override;
    void onRecordReceived(const std::vector<uint8_t>& bytes) override;
    void onRatingsChanged() override;
    void onMatchRatings(const std::vector<PlayerRating>& players) override;
    void onRanking(const RankingAnswer& page) override;
    void onHistory(const HistoryAnswer& history) override;
    void onMapAnswer(bool accepted, const std::string& text) override;
    void onMapRefused(const std::string& text) override;
    void onRoomRefused(const std::string& room, const std::string& reason) override;
    void onRooms(const RoomList& rooms) override;
    void nextRoom();
    void onBlocks(const std::vector<std::string>& names) override;
    void onCommunityAnswer(uint32_t request, bool done, const std::string& text) override;
    bool communityOn() const { return play() && play()->session() && play()->communityOn(); }
    LobbyCommunity::Controls communityControls(const std::string& reason) const;
    void blockSelected(bool on);
    bool reportSelected(const std::string& reason);

    bool requestRanking(netplay::RankingAsk ask);
    bool requestHistory();
    // The record of history line `line`, saved among the replays.
    void fetchHistoryReplay(int line);
    bool canWatch() const;
    void watchSelected();
    bool canSaveReplay() const;
    void saveReplay();

private:
    void askForMatches();
    const World* watchedWorld(double& t, bool& over);
    std::string watchedTitle();
    void showScore();
    void showAway();
    void toLobby();
    void refreshLatency();
    // A lobby line: the name, the rating when the server tells it, and our
    // own latency beside our own name.
    std::string lobbyLine(const Player& player) const;
    void refreshLobbyLines();
    // A blocked player's line also takes another colour.
    void colourLine(IList::Item& item, const Player& player) const;
    // The name selected in the players list; empty for none or this player.
    std::string selectedName() const;
    LobbyCommunity::Sender communitySender();
    void showSpells();

    // The connection to the game server with its session and play logic.
    std::unique_ptr<NetClient> net_;
    // The server's own lobby line for this player; lobbyLine starts from it so that the latency
    // can be added beside it.
    std::string myLine_;
    // The ranking page shown: the keys of its first and last rows.
    bool rankingShown_ = false;
    RankingLine rankingFirst_, rankingLast_;
    // Who gave up the running match: 0 nobody, 1 this player, 2 the opponent.
    int gaveUp_ = 0;
    // The latency written beside the own name; -1 until measured, and set back to -1 when the own
    // line is added again, so refreshLatency rewrites it.
    int shownLatency_ = -1;
    int shownAway_ = -1; // seconds shown in "waiting for NAME (N s)", -1 none
    // The lobby's running matches are asked for again this often while it shows.
    std::chrono::steady_clock::time_point matchesAsked_{};
    bool playedMatch_ = false; // a match ended on this connection: its record may be fetched
    // A record request is pending; saveReplay and fetchHistoryReplay send no second one until
    // onRecordReceived clears it.
    bool fetching_ = false;
    // The pending record's outcome is also shown on the history screen, not only in the chat.
    bool fetchingForHistory_ = false;
    std::vector<std::string> historyRecords_; // per history line; empty: none kept
    double watchShown_ = 0.0;                 // the watched match is shown up to here
    bool nextRoomAsked_ = false;              // NEXT ROOM: the list is on its way
    LobbyCommunity community_;                // the names this player blocks, as the server said
};

} // namespace netplay

using netplay::NetworkGame;

namespace {

// The single NetworkGame owned by the app.
NetworkGame& networkGame() {
    return app().network();
}

// Removes every line whose data is the given pointer; the list takes it non-const.
void removeLine(IList& list, const void* data) {
    list.removeItems(const_cast<void*>(data));
}

// The match is seen from behind the own goal.
void viewFromSide(const Table& table, int side) {
    // With height h and width w, side 1 stands at y = -0.42h looking towards +y, side 2 mirrored
    // at 1.42h looking towards -y; e.g. w 900 and h 600 put side 1 at (450, -252, 372).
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

void NetworkGame::connectAndLogin(const std::string& login, const std::string& password,
                                  const std::string& room) {
    // Spaces are trimmed and a bare number is named as a room: 7 becomes Room 7.
    std::string asked = room;
    while (!asked.empty() && asked.front() == ' ')
        asked.erase(asked.begin());
    while (!asked.empty() && asked.back() == ' ')
        asked.pop_back();
    if (!asked.empty() && asked.find_first_not_of("0123456789") == std::string::npos)
        asked = "Room " + asked;
    // An empty room passes unchecked and is sent as it is.
    if (!asked.empty() && !validRoomName(asked)) {
        errorBox("A room is named like \"Room 2\": at most 32 letters, digits and spaces");
        return;
    }
    // An open session is reused: only the room and the login are sent again.
    if (!net_ || !net_->session()) {
        // Without a time server of its own the game asks the game server, which
        // answers time queries on its port.
        setDefaultTimeServer(timeServerSetting(appWindow));
        // One session at a time: the training match is over.
        app().endTraining();
        auto net = std::make_unique<NetClient>(appWindow.serverAddr, appWindow.serverPort);
        // Both players must play the same match: a network match keeps the
        // default restitution whatever this player's settings say.
        if (!net->connect(*this, ClientPlay::Options())) {
            errorBox("Can't connect to the server");
            return;
        }
        net_ = std::move(net);
        // A new connection starts with no blocked names until the server sends its list.
        community_.clear();
    }
    if (play()) {
        mainLog.write("Logging in to %s:%s as %s", appWindow.serverAddr.c_str(), appWindow.serverPort.c_str(),
                      login.c_str());
        // The room is set on the play logic before the login request is sent.
        play()->setLoginRoom(asked);
        play()->SendAuth(login, password);
    }
}

void NetworkGame::update() {
    // With the session down the loop still runs while the play logic reconnects; otherwise nothing
    // happens.
    if (!play() || (!net_->session() && !play()->reconnecting()))
        return;
    // A failed receive skips this frame's tick and every refresh.
    if (!net_->receive())
        return;
    play()->Tick();
    refreshLatency();
    showAway();
    showSpells();
    askForMatches();
}

// The spell column of a network match shows the match's own budget: mana
// and cooldowns change only as stamped casts come in.
void NetworkGame::showSpells() {
    // Only a playing network scene with the server's spells and a simulation gets the match's
    // budget.
    if (!play() || !play()->spellsOn() || !app().gameScene || !app().gameScene->network() ||
        play()->phase() != ClientPlay::Phase::playing || !play()->sim())
        return;
    const Match& sim = *play()->sim();
    const int side = play()->side();
    ClAllSpell& spells = app().gameScene->spells();
    spells.setPlayerLevel(play()->playerLevel(side));
    spells.player().mana = sim.budget().mana(side);
    const double now = play()->matchTime();
    // Cooldown left is the ready time less the match time, e.g. ready at 12.5 s at 10 s leaves
    // 2.5; once the ready time has passed the value is 0 or below.
    for (std::size_t i = 0; i < spells.spells().size(); ++i)
        spells.setCooldownLeft(i, static_cast<float>(sim.budget().readyAt(side, static_cast<int>(i)) - now));
}

bool NetworkGame::inMatch() const {
    if (!play())
        return false;
    const ClientPlay::Phase p = play()->phase();
    // The lobby and every other phase count as outside a match.
    return p == ClientPlay::Phase::setUp || p == ClientPlay::Phase::ready || p == ClientPlay::Phase::playing;
}

void NetworkGame::leave() {
    // The scene shows the play's match: it goes first.
    app().dropMatch();
    if (net_)
        net_->close();
    net_.reset();
    // Blocked names and both lobby lists go with the connection, and the main menu comes back.
    community_.clear();
    if (app().multiplayerInterface) {
        app().multiplayerInterface->players.items.lines.clear();
        app().multiplayerInterface->invitations.items.lines.clear();
    }
    if (app().mainMenuInterface)
        app().mainMenuInterface->activate();
}

// Unlike leave, keeps the match and the current screen, and does nothing without a connection.
void NetworkGame::close() {
    if (!net_)
        return;
    net_->close();
    net_.reset();
    community_.clear();
    if (app().multiplayerInterface) {
        app().multiplayerInterface->players.items.lines.clear();
        app().multiplayerInterface->invitations.items.lines.clear();
    }
}

void NetworkGame::capitulate() {
    if (play())
        play()->SendCapitulate();
}

void NetworkGame::chat(const std::string& text) {
    if (play())
        play()->SendChat(text);
}

void NetworkGame::inviteSelected() {
    if (!play() || !app().multiplayerInterface)
        return;
    IList& list = app().multiplayerInterface->players;
    const int s = list.items.selected;
    // A selection past the list's end is ignored.
    if (s < 0 || s >= list.count())
        return;
    const auto* p = static_cast<const Player*>(list.items.lines[static_cast<std::size_t>(s)].data);
    // Each line carries its Player; the own line is never invited.
    if (p && p != play()->me())
        play()->SendInvite(p->id);
}

void NetworkGame::inviteAll() {
    if (play())
        play()->SendInviteAll();
}

void NetworkGame::answerSelectedInvitation(bool accept) {
    if (!play() || !app().multiplayerInterface)
        return;
    IList& list = app().multiplayerInterface->invitations;
    const int s = list.items.selected;
    if (s < 0 || s >= list.count())
        return;
    const auto* p = static_cast<const Player*>(list.items.lines[static_cast<std::size_t>(s)].data);
    if (!p)
        return;
    const uint32_t id = p->id;
    play()->SendAccept(id, accept);
    // A declined invitation leaves the list at once; an accepted one stays.
    if (!accept)
        list.removeItems(const_cast<Player*>(p));
}

// ---------------------------------------------------------------------------
// lobby

void NetworkGame::onAuthenticated(const Player& me) {
    mainLog.write("Logged in to %s:%s as %s", appWindow.serverAddr.c_str(), appWindow.serverPort.c_str(),
                  me.name.c_str());
    if (app().multiplayerInterface)
        app().multiplayerInterface->activate();
}

void NetworkGame::onAuthRefused(const std::string& reason) {
    mainLog.writeWarning("Login refused: %s", reason.c_str());
    showMessageBox("Auth failed", reason.c_str(), MessageIcon::Error);
}

void NetworkGame::onPlayersCleared() {
    if (app().multiplayerInterface)
        app().multiplayerInterface->players.items.lines.clear();
    // The selection is reset too, so no index points into the emptied list.
    if (app().multiplayerInterface)
        app().multiplayerInterface->players.items.selected = -1;
}

void NetworkGame::onPlayerAdded(const Player& player, const std::string& line) {
    if (!app().multiplayerInterface)
        return;
    // Kept for lobbyLine; -1 makes the next measured latency differ, so refreshLatency rewrites
    // the own line.
    if (play() && &player == play()->me()) {
        myLine_ = line;
        shownLatency_ = -1;
    }
    IList& list = app().multiplayerInterface->players;
    // Rated players get a line built here; unrated ones keep the server's line, marked when
    // blocked. The Player pointer is the line's data, which removal, selection and refreshing use.
    list.addItem(player.rated ? lobbyLine(player) : community_.line(line, player.name),
                 const_cast<Player*>(&player));
    colourLine(list.items.lines.back(), player);
    mainLog.write("Lobby: %s", line.c_str());
}

std::string NetworkGame::lobbyLine(const Player& player) const {
    const bool mine = play() && &player == play()->me();
    // Other players' lines start from the bare name, so a refresh replaces the server's text for
    // them too.
    std::string line = mine ? myLine_ : player.name;
    // The rating is rounded to whole points: 1512.6 shows as 1513.
    if (player.rated)
        line += "  [" + std::to_string(static_cast<long>(std::lround(player.rating))) + "]";
    if (mine && shownLatency_ >= 0)
        line += "  " + std::to_string(shownLatency_) + " ms";
    return community_.line(line, player.name);
}

void NetworkGame::colourLine(IList::Item& item, const Player& player) const {
    static const GuiColor blockedColour{1.0f, 0.5f, 0.42f, 1.0f};
    // Needs the multiplayer screen; both callers check for it first.
    item.color =
        community_.blocked(player.name) ? blockedColour : app().multiplayerInterface->players.textColor;
}

void NetworkGame::refreshLobbyLines() {
    if (!app().multiplayerInterface)
        return;
    for (IList::Item& item : app().multiplayerInterface->players.items.lines)
        if (item.data) {
            item.text = lobbyLine(*static_cast<const Player*>(item.data));
            colourLine(item, *static_cast<const Player*>(item.data));
        }
}

void NetworkGame::onRatingsChanged() {
    refreshLobbyLines();
}

bool NetworkGame::requestRanking(netplay::RankingAsk ask) {
    if (!play() || !play()->ratingsOn())
        return false;
    using netplay::RankingAsk;
    // Without a page shown there is no row to page from, so higher or lower ask around the own
    // place.
    if ((ask == RankingAsk::higher || ask == RankingAsk::lower) && !rankingShown_)
        ask = RankingAsk::mine;
    // A page higher ends just above the first row shown; 100 rows, as the top.
    switch (ask) {
    case RankingAsk::top:
        return play()->SendRankingRequest(RankingWhich::top);
    case RankingAsk::mine:
        return play()->SendRankingRequest(RankingWhich::around);
    case RankingAsk::higher:
        // Paging sends the rating and id of the first or last row shown, with a count of 20.
        return play()->SendRankingRequest(RankingWhich::before, rankingFirst_.rating, rankingFirst_.id, 20);
    case RankingAsk::lower:
        return play()->SendRankingRequest(RankingWhich::after, rankingLast_.rating, rankingLast_.id, 20);
    }
    return false;
}

bool NetworkGame::requestHistory() {
    return play() && play()->SendHistoryRequest();
}

void NetworkGame::fetchHistoryReplay(int line) {
    // A line without a kept record name, or out of range, is ignored.
    if (line < 0 || static_cast<std::size_t>(line) >= historyRecords_.size())
        return;
    const std::string& name = historyRecords_[static_cast<std::size_t>(line)];
    if (name.empty()) {
        screens::history().showMessage("The server no longer keeps the record of that match");
        return;
    }
    // Only one record request at a time; a refused send ends here too.
    if (fetching_ || !play() || !play()->SendRecordRequest(name)) {
        screens::history().showMessage("A record is on its way already, or this server sends none");
        return;
    }
    // Both flags, so onRecordReceived reports on the history screen.
    fetching_ = true;
    fetchingForHistory_ = true;
    screens::history().showMessage("Fetching the replay...");
}

void NetworkGame::onRanking(const RankingAnswer& page) {
    std::vector<std::string> lines;
    int own = -1;
    for (const RankingLine& r : page.rows) {
        char line[200];
        std::snprintf(line, sizeof line, "%7u.   %-20s %6.0f  (dev %3.0f)  %5u played", r.place,
                      r.name.c_str(), r.rating, r.deviation, r.played);
        // The row with the own id is the one highlighted; -1 when the page does not hold it.
        if (play() && play()->me() && play()->me()->id == r.id)
            own = static_cast<int>(lines.size());
        lines.push_back(line);
    }
    // An empty page keeps the last page's keys for paging.
    if (!page.rows.empty()) {
        rankingShown_ = true;
        rankingFirst_ = page.rows.front();
        rankingLast_ = page.rows.back();
    }
    screens::ranking().showPage(lines, own);
}

void NetworkGame::onHistory(const HistoryAnswer& history) {
    // h.result picks the word: 0 lost, 1 drawn, 2 won.
    static const char* const results[] = {"lost", "drawn", "won"};
    std::vector<std::string> lines;
    // Rebuilt with the lines, so history line N fetches historyRecords_[N]; an empty name marks a
    // match without a record.
    historyRecords_.clear();
    for (const HistoryLine& h : history.matches) {
        historyRecords_.push_back(h.record);
        // Milliseconds to seconds; a time localtime cannot convert leaves the question mark.
        const std::time_t end = static_cast<std::time_t>(h.endedMs / 1000);
        char when[32] = "?";
        if (std::tm* tm = std::localtime(&end))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", tm);
        char change[48] = "not rated";
        // e.g. 1500 before and 1512 after shows 1512 (+12).
        if (h.rated)
            std::snprintf(change, sizeof change, "%.0f (%+.0f)", h.ratingAfter,
                          h.ratingAfter - h.ratingBefore);
        char line[240];
        std::snprintf(line, sizeof line, "%s   %s %u:%u  %s   %s%s", when, results[h.result], h.ownScore,
                      h.opponentScore, h.opponentName.c_str(), change, h.record.empty() ? "" : "   [replay]");
        lines.push_back(line);
    }
    screens::history().showLines(lines);
}

void NetworkGame::onMatchRatings(const std::vector<PlayerRating>& players) {
    for (const PlayerRating& p : players) {
        char line[160];
        std::snprintf(line, sizeof line, "Rating of %s: %.0f (deviation %.0f)", p.name.c_str(), p.rating,
                      p.deviation);
        // Each rating goes to the chat; the lobby lines are rebuilt afterwards with the new
        // ratings.
        onChatLine(line);
    }
    refreshLobbyLines();
}

void NetworkGame::onPlayerRemoved(const Player& player) {
    if (app().multiplayerInterface)
        removeLine(app().multiplayerInterface->players, &player);
}

void NetworkGame::onInvitationAdded(const Player& inviter) {
    // An invitation to a chosen field says which, and whether this game has it.
    // A short line: the list is narrow (Accept says the whole reason).
    std::string line = inviter.name;
    // Only an invitation to a chosen map gets the bracket; the default case covers a formation
    // that differs.
    if (const MapChoice* map = play() ? play()->invitationMap(inviter.id) : nullptr) {
        switch (play()->invitationMapProblem(inviter.id)) {
        case record::MapProblem::none:
            line += "  (" + map->field + " / " + map->formation + ")";
            break;
        case record::MapProblem::noField:
            line += "  (" + map->field + ": not here)";
            break;
        case record::MapProblem::otherField:
            line += "  (" + map->field + ": differs)";
            break;
        case record::MapProblem::noFormation:
            line += "  (" + map->formation + ": not here)";
            break;
        default:
            line += "  (" + map->formation + ": differs)";
            break;
        }
    }
    if (app().multiplayerInterface)
        app().multiplayerInterface->invitations.addItem(line, const_cast<Player*>(&inviter));
    mainLog.write("Invited by %s", line.c_str());
}

void NetworkGame::onMapAnswer(bool, const std::string& text) {
    onChatLine("*: " + text);
}

void NetworkGame::onRoomRefused(const std::string&, const std::string& reason) {
    onChatLine("*: " + reason);
}

void NetworkGame::nextRoom() {
    // Only from the lobby; the flag is set only when the request went out, so onRooms ignores
    // lists nobody asked for.
    if (play() && play()->phase() == ClientPlay::Phase::lobby && play()->SendRoomsRequest())
        nextRoomAsked_ = true;
}

void NetworkGame::onRooms(const RoomList& list) {
    if (!nextRoomAsked_ || !play())
        return;
    nextRoomAsked_ = false;
    const std::vector<RoomLine>& rooms = list.rooms;
    // Stays at the list's size when our room is not listed.
    size_t own = rooms.size();
    for (size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i].name == play()->room())
            own = i;
    // From the one after ours, round to the first.
    for (size_t k = 1; k <= rooms.size(); ++k) {
        const RoomLine& r = rooms[(own + k) % rooms.size()];
        if (r.name != play()->room() && r.players < r.capacity) {
            play()->SendRoomChange(r.name);
            return;
        }
    }
    // A list of at most one room has no other; otherwise each other room was full.
    onChatLine(rooms.size() <= 1 ? "*: There is no other room yet" : "*: Every other room is full");
}

// ---------------------------------------------------------------------------
// community

void NetworkGame::onBlocks(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names)
        list += (list.empty() ? "" : ", ") + n;
    mainLog.write("Blocked: %s", list.empty() ? "nobody" : list.c_str());
    community_.setBlocked(names);
    // Rebuilt so that marks and colours follow the new list.
    refreshLobbyLines();
}

void NetworkGame::onCommunityAnswer(uint32_t request, bool done, const std::string& text) {
    onChatLine(LobbyCommunity::answerLine(done, text));
    // Only a report the server took clears the reason box; after a refusal the text stays for
    // another try.
    if (request == CMSG_REPORT && done && app().multiplayerInterface)
        app().multiplayerInterface->reportReason.setText("");
}

std::string NetworkGame::selectedName() const {
    if (!play() || !app().multiplayerInterface)
        return std::string();
    const IList& list = app().multiplayerInterface->players;
    const int s = list.items.selected;
    if (s < 0 || s >= list.count())
        return std::string();
    const auto* p = static_cast<const Player*>(list.items.lines[static_cast<std::size_t>(s)].data);
    // The own line counts as no selection, so nobody blocks or reports himself.
    return p && p != play()->me() ? p->name : std::string();
}

LobbyCommunity::Sender NetworkGame::communitySender() {
    LobbyCommunity::Sender send;
    // With the extension off the Sender stays empty, and LobbyCommunity answers that the server
    // takes none.
    if (!communityOn())
        return send;
    ClientPlay* play = this->play();
    // The lambdas hold the raw ClientPlay pointer; blockSelected and reportSelected use the Sender
    // at once.
    send.block = [play](const std::string& name, bool on) { return play->SendBlock(name, on); };
    send.report = [play](const std::string& name, const std::string& reason) {
        return play->SendReport(name, reason);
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
    // True when nothing had to be shown, that is when the report went out.
    return problem.empty();
}

void NetworkGame::onMapRefused(const std::string& text) {
    onChatLine("*: " + text);
}

void NetworkGame::onInvitationRemoved(const Player& inviter) {
    if (app().multiplayerInterface)
        removeLine(app().multiplayerInterface->invitations, &inviter);
}

void NetworkGame::onChatLine(const std::string& line) {
    if (!app().multiplayerInterface)
        return;
    app().multiplayerInterface->chat.addItem(line, nullptr);
    mainLog.write("Chat: %s", line.c_str());
}

// Our own latency beside our name; the server tells nobody else's.
void NetworkGame::refreshLatency() {
    if (!play() || !app().multiplayerInterface || !play()->me() || !net_->session())
        return;
    // The session's latency divided by 10000 gives the milliseconds shown, e.g. 350000 gives 35.
    const int ms = static_cast<int>(net_->session()->GetLatency() / 10000);
    // The own line is rewritten only when the shown number changes.
    if (ms == shownLatency_)
        return;
    shownLatency_ = ms;
    for (IList::Item& item : app().multiplayerInterface->players.items.lines)
        if (item.data == play()->me())
            item.text = lobbyLine(*play()->me());
}

// ---------------------------------------------------------------------------
// match

void NetworkGame::onMatchSetUp(bool host, const Player*) {
    Match* match = play() ? play()->match() : nullptr;
    if (!match)
        return;
    // The play logic has set the player's side on its match.
    ZelvikfootballGameScene* scene = &app().showMatch(*match);
    // ONLINE lets the player drag own pieces during the set-up, where onOwnHalf allows.
    scene->setState(GameScene::ONLINE);
    scene->start();
    ClientPlay* play = this->play();
    // setNetwork comes before setNetworkSpells, as spellsOn reads network(), which only setNetwork
    // sets; clicks in the later LOCKED state go to SendKick.
    scene->setNetwork([play](int piece, const MyVector3<double>& p) { return play->onOwnHalf(piece, p); },
                      [play](int piece, const MyVector3<double>& v) { return play->SendKick(piece, v); });
    const bool spells = play->spellsOn();
    if (spells)
        scene->setNetworkSpells(
            [play](int spell, int caster, int target) { play->SendCast(spell, caster, target); });
    if (play->minesOn())
        scene->setNetworkMines([play](double x, double y) { play->SendMine(x, y); });
    // The host watches from side 1, the guest from side 2.
    viewFromSide(match->world().table, host ? 1 : 2);
    mainLog.write("Match set up, %s", host ? "hosting (side 1)" : "guest (side 2)");
    if (app().gameInterface) {
        // The Ready button calls SendReady; the spell column shows only with the server's spells.
        app().gameInterface->setNetworkMatch(
            true, [play] { return play->SendReady(); }, spells);
        app().gameInterface->showReady(true);
        app().gameInterface->activate();
    }
    showScore();
}

void NetworkGame::onMatchSetUpFailed(const std::string& message) {
    errorBox("%s", message.c_str());
}

void NetworkGame::onMatchStarted() {
    // A new match starts with nobody having given up.
    gaveUp_ = 0;
    mainLog.write("Match started");
    // Where the pieces stand, as the server relayed both players' set-ups: a
    // player can tell whether the own arrangement arrived as placed.
    if (Match* match = play() ? play()->match() : nullptr) {
        std::string line = "Kick-off:";
        char piece[64];
        const std::vector<Piece>& dibs = match->kickOffWorld().dibs;
        for (std::size_t i = 0; i < dibs.size(); ++i) {
            std::snprintf(piece, sizeof piece, " %zu (%.1f, %.1f)", i, dibs[i].mpos.x, dibs[i].mpos.y);
            line += piece;
        }
        mainLog.write("%s", line.c_str());
    }
    if (app().gameInterface)
        app().gameInterface->showReady(false);
    // LOCKED: pieces no longer drag, and clicks send kicks to the server instead of kicking
    // locally.
    if (app().gameScene)
        app().gameScene->setState(GameScene::LOCKED);
    showScore();
}

// Each player sees the own team in blue, so the own name and score come first,
// by the plate's blue badge.
void NetworkGame::showScore() {
    if (!app().gameInterface || !play())
        return;
    const Player* me = play()->me();
    const Player* other = play()->opponent();
    const bool host = play()->host();
    // Scores come in host and guest order and are swapped for the guest, so the own one comes
    // first.
    const int mine = host ? play()->hostScore() : play()->guestScore();
    const int theirs = host ? play()->guestScore() : play()->hostScore();
    app().gameInterface->setScore(ZelvikfootballGameScene::scoreText(mine, theirs));
    app().gameInterface->setScoreNames(me ? me->name : std::string("you"),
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

// Leaves the match scene, takes the network hooks and names off the game screen and shows the
// lobby.
void NetworkGame::toLobby() {
    app().showMenu();
    if (app().gameInterface) {
        app().gameInterface->setNetworkMatch(false, nullptr);
        app().gameInterface->setScoreNames("", "");
    }
    if (app().multiplayerInterface)
        app().multiplayerInterface->activate();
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
    // A negative winner ignores the reason and falls to the default, where a known give-up and
    // then the score decide.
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
        // e.g. a host at 2 : 1 with nobody giving up reads Match over. You won 2 : 1.
        result = gaveUp_ == 1    ? "You gave up and lost"
                 : gaveUp_ == 2  ? "Your opponent gave up: you won"
                 : mine > theirs ? "You won"
                 : mine < theirs ? "You lost"
                                 : "A draw";
        break;
    }
    gaveUp_ = 0;
    shownAway_ = -1;
    // Lets saveReplay fetch this match's record.
    playedMatch_ = true;
    onChatLine(std::string("*: Match over. ") + result + " " + std::to_string(mine) + " : " +
               std::to_string(theirs));
    mainLog.write("Match over: %d : %d", hostScore, guestScore);
    toLobby();
}

void NetworkGame::onDisconnected() {
    // Leaves any scene and clears the lobby lists, but keeps net_, so its reason can still be read
    // below.
    app().showMenu();
    if (app().gameInterface) {
        app().gameInterface->setNetworkMatch(false, nullptr);
        app().gameInterface->setScoreNames("", "");
    }
    if (app().multiplayerInterface) {
        app().multiplayerInterface->players.items.lines.clear();
        app().multiplayerInterface->invitations.items.lines.clear();
    }
    if (app().mainMenuInterface)
        app().mainMenuInterface->activate();
    // The receive thread says why, when it knows; it never shows a box itself.
    const std::string reason = net_ ? net_->disconnectReason() : std::string();
    const std::string text = reason.empty() ? "Disconnected..." : "Disconnected: " + reason;
    mainLog.writeWarning("Disconnected from the game server%s%s", reason.empty() ? "" : ": ", reason.c_str());
    showMessageBox("ZelvikFootball", text.c_str(), MessageIcon::Warning);
}

// While the opponent's line is down the opponent's name beside the score
// plate counts the server's wait down.
void NetworkGame::showAway() {
    if (!play() || !app().gameInterface)
        return;
    const std::optional<double> left = play()->opponentAwayLeft();
    // With no wait running, the plate goes back to the score names once, on the first frame after
    // a wait.
    if (!left) {
        if (shownAway_ >= 0) {
            shownAway_ = -1;
            showScore();
        }
        return;
    }
    // Rounded up: 4.2 s left shows 5 s; the plate is rewritten only when that whole number
    // changes.
    const int seconds = static_cast<int>(std::ceil(*left));
    if (seconds == shownAway_)
        return;
    shownAway_ = seconds;
    const Player* me = play()->me();
    const Player* other = play()->opponent();
    app().gameInterface->setScoreNames(me ? me->name : std::string("you"),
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
    // Only in a match does the plate say reconnecting, with the opponent's name on the other side.
    if (app().gameInterface && inMatch())
        app().gameInterface->setScoreNames("reconnecting...",
                                           play()->opponent() ? play()->opponent()->name : std::string("?"));
    onChatLine("*: The connection dropped; reconnecting...");
}

// Back in the running match: the scene again, at the match as it stands.
void NetworkGame::onMatchResumed() {
    ClientPlay* play = this->play();
    // Runs the whole set-up and start again, so the scene is built anew and ends LOCKED.
    onMatchSetUp(play->host(), play->opponent());
    onMatchStarted();
}

void NetworkGame::onReconnected(bool inMatch) {
    mainLog.write("Back on the game server%s", inMatch ? ", in the running match" : "");
    // Out of a match the lobby comes back; in one, only the score plate is refreshed.
    if (!inMatch) {
        toLobby();
        onChatLine("*: Reconnected");
    } else
        showScore();
}

// ---------------------------------------------------------------------------
// spectating and replays

void NetworkGame::askForMatches() {
    // Polled from update(), but only while the lobby screen shows and watching is possible.
    if (!play() || !app().multiplayerInterface || app().currentInterface != app().multiplayerInterface ||
        !canWatch())
        return;
    const auto now = std::chrono::steady_clock::now();
    // At most once every 2 s; matchesAsked_ starts at the clock's epoch, so the first frame asks
    // at once.
    if (now - matchesAsked_ < std::chrono::seconds(2))
        return;
    matchesAsked_ = now;
    play()->SendMatchesRequest();
}

bool NetworkGame::canWatch() const {
    return play() && play()->session() && (play()->extensions() & EXT_SPECTATE) &&
           play()->phase() == ClientPlay::Phase::lobby;
}

void NetworkGame::onRunningMatches() {
    if (!app().multiplayerInterface || !play())
        return;
    IList& list = app().multiplayerInterface->matches;
    const int s = list.items.selected;
    // The selection is kept by match id across the rebuild, not by row.
    const void* chosen =
        s >= 0 && s < list.count() ? list.items.lines[static_cast<std::size_t>(s)].data : nullptr;
    list.items.lines.clear();
    list.items.selected = -1;
    for (const RunningMatch& m : play()->runningMatches()) {
        const int t = static_cast<int>(m.time);
        char clock[16];
        // Minutes and two-digit seconds, e.g. 125 s gives 2:05.
        std::snprintf(clock, sizeof clock, "%d:%02d", t / 60, t % 60);
        std::string line = m.hostName + "  " + std::to_string(m.hostScore) + " : " +
                           std::to_string(m.guestScore) + "  " + m.guestName + "   " + clock;
        if (m.spectators > 0)
            line += "  (" + std::to_string(m.spectators) + " watching)";
        // The match id is the line's data: a pointer-sized number, never followed.
        void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(m.id));
        list.addItem(line, id);
        if (id == chosen)
            list.items.selected = list.count() - 1;
    }
    // The placeholder has no data, so watchSelected ignores it.
    if (list.items.lines.empty())
        list.addItem("No match is running", nullptr);
}

void NetworkGame::watchSelected() {
    if (!canWatch() || !app().multiplayerInterface)
        return;
    IList& list = app().multiplayerInterface->matches;
    const int s = list.items.selected;
    // Needs a line with a match id; the placeholder has none.
    if (s < 0 || s >= list.count() || !list.items.lines[static_cast<std::size_t>(s)].data)
        return;
    const auto id = static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(list.items.lines[static_cast<std::size_t>(s)].data));
    play()->SendWatch(id);
}

// The watched match at the match time minus the server's delay, never past
// what the server has confirmed, never backwards; after the end, played out.
const World* NetworkGame::watchedWorld(double& t, bool& over) {
    WatchedMatch* w = play() ? play()->watched() : nullptr;
    if (!w)
        return nullptr;
    // e.g. a match time of 100 s and a delay of 30 s aim at 70 s, which is then capped by the end
    // and by what the server confirmed.
    double target = play()->matchTime() - w->start().delay;
    if (w->ended())
        target = std::min(target, w->ending().time);
    target = std::min(target, w->finalUpTo());
    watchShown_ = std::max(watchShown_, target);
    w->match().advanceTo(watchShown_);
    // The watched match's events are taken and discarded here.
    w->match().takeEvents();
    t = watchShown_;
    over = w->ended() && watchShown_ >= w->ending().time;
    return &w->match().world();
}

std::string NetworkGame::watchedTitle() {
    WatchedMatch* w = play() ? play()->watched() : nullptr;
    if (!w)
        return std::string();
    return w->start().hostName + "   " + std::to_string(w->hostScore()) + " : " +
           std::to_string(w->guestScore()) + "   " + w->start().guestName;
}

void NetworkGame::onWatchStarted() {
    WatchedMatch* w = play()->watched();
    mainLog.write("Watching %s against %s, %.0f s behind", w->start().hostName.c_str(),
                  w->start().guestName.c_str(), w->start().delay);
    // A new watch starts from 0, so the max in watchedWorld keeps no previous match's time.
    watchShown_ = 0.0;
    ReplayInterface::Live live;
    live.world = [this](double& t, bool& over) { return watchedWorld(t, over); };
    live.title = [this] { return watchedTitle(); };
    // Leaving the viewer stops the watch on the server and returns to the lobby.
    live.leave = [this] {
        if (play())
            play()->StopWatching();
        toLobby();
    };
    screens::replay().watch(w->match().kickOff(), std::move(live));
}

void NetworkGame::onWatchEnded(const WatchEnd& e) {
    // Reason 0 ends the watch with the server's text and closes the viewer if it shows; other
    // reasons only report the final score, and the viewer plays on to the end.
    if (e.reason == 0) {
        onChatLine("*: " + e.text);
        if (app().currentInterface == &screens::replay())
            screens::replay().close();
        return;
    }
    onChatLine("*: The match you are watching is over: " + std::to_string(e.hostScore) + " : " +
               std::to_string(e.guestScore));
}

bool NetworkGame::canSaveReplay() const {
    return play() && play()->session() && (play()->extensions() & EXT_RECORDS) && playedMatch_ &&
           !fetching_ && play()->phase() == ClientPlay::Phase::lobby;
}

void NetworkGame::saveReplay() {
    if (!canSaveReplay())
        return;
    // fetching_ holds whether the request went out, so a refused send can be tried again.
    fetching_ = play()->SendRecordRequest();
    if (fetching_)
        onChatLine("*: Fetching the record of your last match...");
}

void NetworkGame::onRecordReceived(const std::vector<uint8_t>& bytes) {
    // Cleared first: each outcome below ends the pending request.
    fetching_ = false;
    const bool forHistory = fetchingForHistory_;
    fetchingForHistory_ = false;
    if (bytes.empty()) {
        if (forHistory)
            screens::history().showMessage("The server no longer keeps the record of that match");
        else
            onChatLine("*: The server has no record of your last match");
        return;
    }
    // Checked before it is kept: the viewer must be able to open what is saved.
    record::Record r;
    std::string error;
    if (!record::parse(bytes.data(), bytes.size(), r, error)) {
        onChatLine("*: The record the server sent cannot be read: " + error);
        return;
    }
    // An existing folder is fine; any other failure shows when the file is opened.
    const std::string dir = ReplaysMenuInterface::folder();
    ::mkdir(dir.c_str(), 0700);
    // Letters, digits, hyphen, underscore and dot stay and anything else becomes an underscore,
    // e.g. Ann B gives Ann_B, so a slash in a name becomes an underscore too.
    auto safe = [](const std::string& name) {
        std::string out;
        for (char c : name)
            out +=
                (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
        return out;
    };
    // The file is named by the start time in milliseconds and both players' names, e.g.
    // startMs-host-guest.zfr.
    const std::string path = dir + "/" + std::to_string(r.header.startMs) + "-" + safe(r.header.hostName) +
                             "-" + safe(r.header.guestName) + ".zfr";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A failed close counts as a failed save, as buffered bytes may not have reached the file.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        onChatLine("*: The replay could not be saved as " + path);
        return;
    }
    mainLog.write("Replay saved as %s (%zu bytes)", path.c_str(), bytes.size());
    onChatLine("*: Replay saved as " + path + "; open it from Replays in the main menu");
    if (forHistory)
        screens::history().showMessage("Saved; open it from Replays in the main menu");
}

namespace netplay {

void NetworkGameDeleter::operator()(NetworkGame* game) const {
    // Defined here, where NetworkGame is a complete type.
    delete game;
}

NetworkGamePtr makeNetworkGame() {
    return NetworkGamePtr(new NetworkGame());
}

void close(NetworkGame& game) {
    game.close();
}

// The netplay functions below forward to the app's single NetworkGame.
void connectAndLogin(const std::string& login, const std::string& password, const std::string& room) {
    networkGame().connectAndLogin(login, password, room);
}
void update() {
    networkGame().update();
}
void leave() {
    networkGame().leave();
}
void capitulate() {
    networkGame().capitulate();
}
bool inMatch() {
    return networkGame().inMatch();
}
// Connected means a play logic with an open session.
bool connected() {
    return networkGame().play() && networkGame().play()->session();
}
void chat(const std::string& text) {
    networkGame().chat(text);
}
void inviteSelected() {
    networkGame().inviteSelected();
}
void inviteAll() {
    networkGame().inviteAll();
}
void answerSelectedInvitation(bool accept) {
    networkGame().answerSelectedInvitation(accept);
}
bool canWatch() {
    return networkGame().canWatch();
}
bool canChangeRoom() {
    ClientPlay* play = networkGame().play();
    // Changing room needs the server's rooms support and the lobby phase.
    return play && play->roomsOn() && play->phase() == ClientPlay::Phase::lobby;
}
void nextRoom() {
    networkGame().nextRoom();
}
void watchSelected() {
    networkGame().watchSelected();
}
bool communityOn() {
    return networkGame().communityOn();
}
LobbyCommunity::Controls communityControls(const std::string& reason) {
    return networkGame().communityControls(reason);
}
void blockSelected(bool on) {
    networkGame().blockSelected(on);
}
bool reportSelected(const std::string& reason) {
    return networkGame().reportSelected(reason);
}
bool canSaveReplay() {
    return networkGame().canSaveReplay();
}
bool ratingsOn() {
    return networkGame().play() && networkGame().play()->ratingsOn();
}
bool requestRanking(RankingAsk ask) {
    return networkGame().requestRanking(ask);
}
bool requestHistory() {
    return networkGame().requestHistory();
}
void fetchHistoryReplay(int line) {
    networkGame().fetchHistoryReplay(line);
}
void saveReplay() {
    networkGame().saveReplay();
}

void openMapChoice() {
    ClientPlay* play = networkGame().play();
    // Without the maps extension the server sets up every match on the default map, so the map
    // screen is not opened.
    if (!play || !play->session() || !(play->extensions() & EXT_MAPS)) {
        networkGame().onChatLine("*: This server sets up every match on the default field and formation");
        return;
    }
    screens::mapMenu().activate();
}

bool chooseMap(const std::string& field, const std::string& formation) {
    ClientPlay* play = networkGame().play();
    if (!play || !play->session())
        return false;
    std::string error;
    // On a refused choice the play logic fills in the reason, which goes to the chat.
    if (!play->SendMapChoice(field, formation, error)) {
        networkGame().onChatLine("*: Map not sent: " + error);
        return false;
    }
    return true;
}

std::string mapField() {
    ClientPlay* play = networkGame().play();
    // Without a choice both names read default.
    return play && play->mapChoice() ? play->mapChoice()->field : std::string("default");
}

std::string mapFormation() {
    ClientPlay* play = networkGame().play();
    return play && play->mapChoice() ? play->mapChoice()->formation : std::string("default");
}

std::string mapLine() {
    // Beside the MAP button: long names are cut so that the line fits.
    auto shortName = [](const std::string& name) {
        // Names over 14 characters keep 12 plus two dots: Stadium Grand Old becomes Stadium Gran..
        // at 14.
        return name.size() > 14 ? name.substr(0, 12) + ".." : name;
    };
    return "Map: " + shortName(mapField()) + " / " + shortName(mapFormation());
}

std::string roomLine() {
    ClientPlay* play = networkGame().play();
    // Empty when the server has no rooms or none is set; the count is of players in all rooms.
    if (!play || !play->roomsOn() || play->room().empty())
        return std::string();
    const uint32_t online = play->online();
    return play->room() + "   |   " + std::to_string(online) + " online in all";
}

} // namespace netplay
