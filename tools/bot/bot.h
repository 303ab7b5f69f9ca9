// The headless client: logs in, invites or accepts, readies the kick-off
// arrangement, plays scripted or simple computer kicks and prints what it
// handles as JSON lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "botargs.h"
#include "jsonlines/stateline.h"
#include "play/clientplay.h"
#include "play/netclient.h"
#include "play/playlistener.h"

class Bot : public PlayListener {
public:
    Bot(const BotOptions& options, std::FILE* out);
    // 0 at the end of the match or at --until, 1 when refused or disconnected.
    int run();

    void onAuthenticated(const Player& me) override;
    void onAuthRefused(const std::string& reason) override;
    void onPlayersListDone() override;
    void onPlayerAdded(const Player& player, const std::string& line) override;
    void onInvitationAdded(const Player& inviter) override;
    void onChatLine(const std::string& line) override;
    void onMatchSetUp(bool host, const Player* opponent) override;
    void onMatchSetUpFailed(const std::string& message) override;
    void onSetUpCancelled() override;
    void onMatchStarted() override;
    void onKick(const SmsgKick& kick) override;
    void onCast(const SmsgCast& cast) override;
    void onMine(const SmsgMine& mine) override;
    void onCastRefused(const std::string& spell, const std::string& reason) override;
    void onCollision(const CollisionPayload& report, bool afterChange) override;
    void onUpdate(const SmsgUpdate& update) override;
    void onGoal(int side, int hostScore, int guestScore) override;
    void onRefused(const char* opcodeName, const std::string& why) override;
    void onMatchOver(const MatchVerdict& v) override;
    void onDisconnected() override;
    void onConnectionLost() override;
    void onReconnected(bool inMatch) override;
    void onModelTaken() override;
    void onMatchResumed() override;
    void onOpponentAway(const Player* opponent, double seconds) override;
    void onOpponentBack(const Player* opponent) override;
    void onRunningMatches() override;
    void onWatchStarted() override;
    void onWatchClock(double t) override;
    void onWatchEnded(const WatchEnd& end) override;
    void onRecordReceived(const std::vector<uint8_t>& bytes) override;
    void onMatchRatings(const std::vector<PlayerRating>& players) override;
    void onMapAnswer(bool accepted, const std::string& text) override;
    void onMapRefused(const std::string& text) override;
    void onRoom(const std::string& room, uint32_t online) override;
    void onRoomRefused(const std::string& room, const std::string& reason) override;
    void onPlayerElsewhere(const Player& player, const std::string& room) override;
    void onBlocks(const std::vector<std::string>& names) override;
    void onCommunityAnswer(uint32_t request, bool done, const std::string& text) override;

private:
    void step();
    void tryInvite();
    void tryWatch();
    // --block, --unblock, --report, --new-password: sent once, when the first
    // players list is in.
    void tryCommunity();
    // The match the state lines come from: the watched one, or the own.
    Match* printing();
    void playKicks(double now);
    void playCasts(double now);
    void playMines(double now);
    void castOnPrinter(const SmsgCast& c);
    void followOnPrinter();
    void mineOnPrinter(const SmsgMine& m);
    void computerKick(double now);
    void printStates(double upTo);
    void printState(double t);
    void emit(const Json& event);
    void drop(const char* when);

    BotOptions options_;
    std::FILE* out_;
    // While run() runs: the connection and its play logic (null after it).
    ClientPlay* play() { return net_ ? net_->play() : nullptr; }
    // The match from the stamped kicks alone, brought only to the times of
    // the state lines.
    std::unique_ptr<Match> printer_;
    NetClient* net_ = nullptr;
    bool invited_ = false;
    // --field/--formation: the choice was sent, and the server took it.
    bool mapAsked_ = false;
    bool mapTaken_ = false;
    bool done_ = false;
    int status_ = 0;
    std::size_t nextKick_ = 0;
    std::size_t nextCast_ = 0;
    std::size_t nextMine_ = 0;
    double nextPlay_ = 0.0;
    long nextState_ = 1; // the next state line is at nextState_ * statesEvery
    double lastMatchTime_ = 0.0;
    std::size_t nextDrop_ = 0;
    bool setUpDropWaits_ = false; // a set-up cut waiting for the resume token
    // Spectating: when the running matches were last asked for, whether a
    // watch was asked for, and when the last clock line went out.
    std::chrono::steady_clock::time_point lastList_{};
    std::chrono::steady_clock::time_point firstTry_{};
    bool watchAsked_ = false;
    double lastClockLine_ = -1.0;
    // Inviting a player of another room by name: when it was last tried.
    std::chrono::steady_clock::time_point lastInviteByName_{};
    // Community requests, one at a time as the server takes them: the ones
    // still to send (each sends itself), and whether one awaits its answer.
    void sendNextCommunity();
    bool communityStarted_ = false;
    std::vector<std::function<bool()>> communityQueue_;
};
