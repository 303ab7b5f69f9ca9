/*
 * Fills the lobby, ranking and history screens from the session's callbacks and sends their
 * requests. Each players-list item keeps a pointer to its Player, which lobbyLine and colourLine
 * read again whenever ratings, blocks or latency change. Ranking pages remember their first and
 * last rows as the cursors for paging up and down. The history keeps one record name per shown
 * line, so a line index can fetch its replay. nextRoom asks for the room list, and the next answer
 * that arrives picks the room to move to.
 */
#include "game/netgame/netgame.h"

#include "app/core/appwindow.h"
#include "game/app.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/rankingmenuinterface.h"
#include "game/screens/screens.h"

using netplay::NetworkGame;

void NetworkGame::onAuthenticated(const Player& me) {
    mainLog.write("Logged in to %s:%s as %s", appWindow.serverAddr.c_str(), appWindow.serverPort.c_str(),
                  me.name.c_str());
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->activate();
}

void NetworkGame::onAuthRefused(const std::string& reason) {
    mainLog.writeWarning("Login refused: %s", reason.c_str());
    showMessageBox("Auth failed", reason.c_str(), MessageIcon::Error);
}

void NetworkGame::onPlayersCleared() {
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->players.items.lines.clear();
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->players.items.selected = -1;
}

void NetworkGame::onPlayerAdded(const Player& player, const std::string& line) {
    if (!app_.multiplayerInterface)
        return;
    // The server's own line is kept in myLine_ so lobbyLine can later rebuild it with the rating
    // and latency. Resetting shownLatency_ makes refreshLatency redraw it.
    if (play() && &player == play()->me()) {
        myLine_ = line;
        shownLatency_ = -1;
    }
    IList& list = app_.multiplayerInterface->players;
    // Rated players get the rebuilt line; unrated players keep the server's line, passed through
    // community_.line.
    list.addItem(player.rated ? lobbyLine(player) : community_.line(line, player.name),
                 const_cast<Player*>(&player));
    colourLine(list.items.lines.back(), player);
    mainLog.write("Lobby: %s", line.c_str());
}

std::string NetworkGame::lobbyLine(const Player& player) const {
    const bool mine = play() && &player == play()->me();
    // For example, the own line with rating 1523.6 and 42 ms shown becomes myLine_ + "  [1524]  42
    // ms" before community_.line wraps it.
    std::string line = mine ? myLine_ : player.name;
    if (player.rated)
        line += "  [" + std::to_string(static_cast<long>(std::lround(player.rating))) + "]";
    if (mine && shownLatency_ >= 0)
        line += "  " + std::to_string(shownLatency_) + " ms";
    return community_.line(line, player.name);
}

void NetworkGame::colourLine(IList::Item& item, const Player& player) const {
    static const GuiColor blockedColour{1.0f, 0.5f, 0.42f, 1.0f};
    // Blocked names get their own colour; everyone else gets the list's normal text colour.
    item.color =
        community_.blocked(player.name) ? blockedColour : app_.multiplayerInterface->players.textColor;
}

void NetworkGame::refreshLobbyLines() {
    if (!app_.multiplayerInterface)
        return;
    for (IList::Item& item : app_.multiplayerInterface->players.items.lines)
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
    // Paging before any page has arrived has no row to page from, so it asks for the page around
    // the player instead.
    if ((ask == RankingAsk::higher || ask == RankingAsk::lower) && !rankingShown_)
        ask = RankingAsk::mine;
    // A page higher ends just above the first row shown; 100 rows, as the top.
    switch (ask) {
    case RankingAsk::top:
        return play()->sendRankingRequest(RankingWhich::top);
    case RankingAsk::mine:
        return play()->sendRankingRequest(RankingWhich::around);
    case RankingAsk::higher:
        // The edge row's rating and id together form the cursor; each step asks for 20 rows.
        return play()->sendRankingRequest(RankingWhich::before, rankingFirst_.rating, rankingFirst_.id, 20);
    case RankingAsk::lower:
        return play()->sendRankingRequest(RankingWhich::after, rankingLast_.rating, rankingLast_.id, 20);
    }
    // Reached only for a value outside the four RankingAsk cases.
    return false;
}

bool NetworkGame::requestHistory() {
    return play() && play()->sendHistoryRequest();
}

void NetworkGame::fetchHistoryReplay(int line) {
    // Out-of-range lines, including -1 for no selection, do nothing.
    if (line < 0 || static_cast<std::size_t>(line) >= historyRecords_.size())
        return;
    const std::string& name = historyRecords_[static_cast<std::size_t>(line)];
    if (name.empty()) {
        screens::history(app_).showMessage("The server no longer keeps the record of that match");
        return;
    }
    // fetching_ allows one record request at a time. fetchingForHistory_ marks this fetch as
    // started from the history screen.
    if (fetching_ || !play() || !play()->sendRecordRequest(name)) {
        screens::history(app_).showMessage("A record is on its way already, or this server sends none");
        return;
    }
    fetching_ = true;
    fetchingForHistory_ = true;
    screens::history(app_).showMessage("Fetching the replay...");
}

void NetworkGame::onRanking(const RankingAnswer& page) {
    std::vector<std::string> lines;
    int own = -1;
    for (const RankingLine& r : page.rows) {
        char line[200];
        // For example, place 3 is printed right-aligned in seven columns and the name is padded to
        // twenty.
        std::snprintf(line, sizeof line, "%7u.   %-20s %6.0f  (dev %3.0f)  %5u played", r.place,
                      r.name.c_str(), r.rating, r.deviation, r.played);
        // own is the index of the player's row on this page, or -1 when the player is not on it.
        if (play() && play()->me() && play()->me()->id == r.id)
            own = static_cast<int>(lines.size());
        lines.push_back(line);
    }
    // An empty page keeps the old cursors, so the next higher or lower request pages from the last
    // rows shown.
    if (!page.rows.empty()) {
        rankingShown_ = true;
        rankingFirst_ = page.rows.front();
        rankingLast_ = page.rows.back();
    }
    screens::ranking(app_).showPage(lines, own);
}

void NetworkGame::onHistory(const HistoryAnswer& history) {
    static const char* const results[] = {"lost", "drawn", "won"};
    std::vector<std::string> lines;
    // Rebuilt in row order, so fetchHistoryReplay(line) finds the record of the line shown at that
    // index.
    historyRecords_.clear();
    for (const HistoryLine& h : history.matches) {
        historyRecords_.push_back(h.record);
        const std::time_t end = static_cast<std::time_t>(h.endedMs / 1000);
        // When localtime fails, the time shows as "?".
        char when[32] = "?";
        if (std::tm* tm = std::localtime(&end))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", tm);
        char change[48] = "not rated";
        if (h.rated)
            std::snprintf(change, sizeof change, "%.0f (%+.0f)", h.ratingAfter,
                          h.ratingAfter - h.ratingBefore);
        char line[240];
        std::snprintf(line, sizeof line, "%s   %s %u:%u  %s   %s%s", when, results[h.result], h.ownScore,
                      h.opponentScore, h.opponentName.c_str(), change, h.record.empty() ? "" : "   [replay]");
        lines.push_back(line);
    }
    screens::history(app_).showLines(lines);
}

void NetworkGame::onMatchRatings(const std::vector<PlayerRating>& players) {
    for (const PlayerRating& p : players) {
        char line[160];
        std::snprintf(line, sizeof line, "Rating of %s: %.0f (deviation %.0f)", p.name.c_str(), p.rating,
                      p.deviation);
        onChatLine(line);
    }
    refreshLobbyLines();
}

void NetworkGame::onPlayerRemoved(const Player& player) {
    if (app_.multiplayerInterface)
        removeLine(app_.multiplayerInterface->players, &player);
}

void NetworkGame::onInvitationAdded(const Player& inviter) {
    // An invitation to a chosen field says which, and whether this game has it.
    // A short line: the list is narrow (Accept says the whole reason).
    std::string line = inviter.name;
    // Without a chosen field for this invitation, the line is just the inviter's name.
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
        // Any MapProblem other than the four cases above is shown as a differing formation.
        default:
            line += "  (" + map->formation + ": differs)";
            break;
        }
    }
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->invitations.addItem(line, const_cast<Player*>(&inviter));
    mainLog.write("Invited by %s", line.c_str());
}

void NetworkGame::onMapAnswer(bool, const std::string& text) {
    onChatLine("*: " + text);
}

void NetworkGame::onRoomRefused(const std::string&, const std::string& reason) {
    onChatLine("*: " + reason);
}

void NetworkGame::nextRoom() {
    // Only allowed in the lobby phase. The flag makes onRooms act on the next room list.
    if (play() && play()->phase() == ClientPlay::Phase::lobby && play()->sendRoomsRequest())
        nextRoomAsked_ = true;
}

void NetworkGame::onRooms(const RoomList& list) {
    // Room lists that were not asked for by nextRoom are ignored.
    if (!nextRoomAsked_ || !play())
        return;
    nextRoomAsked_ = false;
    const std::vector<RoomLine>& rooms = list.rooms;
    // own stays at rooms.size() when the player's room is not in the list. With 3 rooms and own at
    // 1, the loop tries 2, 0, 1; with own at 3, it tries 1, 2, 0. An empty list skips the loop, so
    // it never takes a modulo by zero.
    size_t own = rooms.size();
    for (size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i].name == play()->room())
            own = i;
    // From the one after ours, round to the first.
    for (size_t k = 1; k <= rooms.size(); ++k) {
        const RoomLine& r = rooms[(own + k) % rooms.size()];
        // Skips the player's own room and any room that is full.
        if (r.name != play()->room() && r.players < r.capacity) {
            play()->sendRoomChange(r.name);
            return;
        }
    }
    onChatLine(rooms.size() <= 1 ? "*: There is no other room yet" : "*: Every other room is full");
}
