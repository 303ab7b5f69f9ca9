// Network play in the game: connects, runs the session logic every pass and
// shows what it says on the lobby, the in-game display and the game scene.
// One class written across the files of this folder, a file per feature:
// the connection and the lobby's controls (netgame.cpp), the lobby's lines
// and ratings (lobby.cpp), blocks and reports (community.cpp), the match on
// screen (match.cpp), spectating and replays (watching.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/lobbycommunity.h"
#include "gui/widgets/ilist.h"
#include "play/clientplay.h"
#include "play/netclient.h"
#include "play/playlistener.h"

class App;
struct World;

namespace netplay {

// Ratings: a page of the ranking (higher / lower go on from the page shown).
enum class RankingAsk { top, mine, higher, lower };

class NetworkGame : public PlayListener {
public:
    // The app swaps the scenes and owns the screens that show the play.
    explicit NetworkGame(App& app) : app_(app) {}

    void connectAndLogin(const std::string& login, const std::string& password, const std::string& room);
    void update();
    void leave();
    void close();
    void capitulate();
    bool inMatch() const;
    ClientPlay* play() { return net_ ? net_->play() : nullptr; }
    const ClientPlay* play() const { return net_ ? net_->play() : nullptr; }

    // Connected, with a session (the lobby's chat line sends only then).
    bool connected() const { return play() && play()->session(); }
    bool ratingsOn() const { return play() && play()->ratingsOn(); }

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
    // NEXT ROOM: asks for the rooms, then moves to the next one after this
    // player's with space (in the order of their numbers, round to Room 1).
    bool canChangeRoom() const;
    void nextRoom();
    // Above the players list: the lobby room and the count online in all;
    // empty when the server has no rooms.
    std::string roomLine() const;
    // The lobby's MAP (maps extension): opens the choice of field and
    // formation, or says in the chat why there is none; sends a choice; the
    // choice in force and its line for the lobby.
    void openMapChoice();
    bool chooseMap(const std::string& field, const std::string& formation);
    std::string mapField() const;
    std::string mapFormation() const;
    std::string mapLine() const;
    void onBlocks(const std::vector<std::string>& names) override;
    void onCommunityAnswer(uint32_t request, bool done, const std::string& text) override;
    bool communityOn() const { return play() && play()->session() && play()->communityOn(); }
    LobbyCommunity::Controls communityControls(const std::string& reason) const;
    void blockSelected(bool on);
    bool reportSelected(const std::string& reason);

    bool requestRanking(RankingAsk ask);
    bool requestHistory();
    // The record of history line `line`, saved among the replays.
    void fetchHistoryReplay(int line);
    bool canWatch() const;
    void watchSelected();
    bool canSaveReplay() const;
    void saveReplay();

private:
    static void removeLine(IList& list, const void* data);
    // The player of a list's selected line, or null for none.
    static const Player* selectedIn(const IList& list);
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

    App& app_;
    // The connection to the game server with its session and play logic.
    std::unique_ptr<NetClient> net_;
    std::string myLine_;
    // The ranking page shown: the keys of its first and last rows.
    bool rankingShown_ = false;
    RankingLine rankingFirst_, rankingLast_;
    // Who gave up the running match: 0 nobody, 1 this player, 2 the opponent.
    int gaveUp_ = 0;
    int shownLatency_ = -1;
    int shownAway_ = -1; // seconds shown in "waiting for NAME (N s)", -1 none
    // The lobby's running matches are asked for again this often while it shows.
    std::chrono::steady_clock::time_point matchesAsked_{};
    bool playedMatch_ = false; // a match ended on this connection: its record may be fetched
    bool fetching_ = false;
    bool fetchingForHistory_ = false;
    std::vector<std::string> historyRecords_; // per history line; empty: none kept
    double watchShown_ = 0.0;                 // the watched match is shown up to here
    bool nextRoomAsked_ = false;              // NEXT ROOM: the list is on its way
    LobbyCommunity community_;                // the names this player blocks, as the server said
};

} // namespace netplay
