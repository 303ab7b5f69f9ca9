// What the network session tells whoever shows it: the game's screens and
// scenes implement it, the headless bot another. Every call comes on the
// thread that runs ClientPlay (the main thread), after the session's own
// state has changed.
#pragma once

#include <string>
#include <vector>

#include "net/messages.h"
#include "play/player.h"

// How a match ended, as far as this player knows.
struct MatchVerdict {
    int hostScore = 0;
    int guestScore = 0;
    // An EndReasonCode value from the server's SMSG_END_REASON; 0 when it did
    // not say (a server without the extension, or an end missed while away).
    uint32_t reason = 0;
    // The side that won, 0 for a draw; -1 when the server did not say.
    int winner = -1;
};

class PlayListener {
public:
    virtual ~PlayListener() = default;

    // Login and lobby.
    virtual void onAuthenticated(const Player& me) {}
    virtual void onAuthRefused(const std::string& reason) {}
    virtual void onPlayersCleared() {}
    // line: the name, with " (you)" for the local player.
    virtual void onPlayerAdded(const Player& player, const std::string& line) {}
    virtual void onPlayerRemoved(const Player& player) {}
    virtual void onPlayersListDone() {}
    virtual void onInvitationAdded(const Player& inviter) {}
    virtual void onInvitationRemoved(const Player& inviter) {}
    virtual void onChatLine(const std::string& line) {}

    // A match. Set-up: the session made the match (its running world shows the
    // kick-off) and waits for Ready. opponent may be null when unknown.
    virtual void onMatchSetUp(bool host, const Player* opponent) {}
    // The field or arrangement file would not load: the match is not set up.
    virtual void onMatchSetUpFailed(const std::string& message) {}
    virtual void onSetUpCancelled() {}
    // Maps extension: the server took (or refused) this player's choice of
    // field and formation; and this game could not play an invitation's or a
    // match's field or formation (the text says which and why).
    virtual void onMapAnswer(bool accepted, const std::string& text) {}
    virtual void onMapRefused(const std::string& text) {}
    virtual void onMatchStarted() {}
    virtual void onKick(const SmsgKick& kick) {}
    // A cast the server stamped (spells extension), and one it refused.
    virtual void onCast(const SmsgCast& cast) {}
    virtual void onMine(const SmsgMine& mine) {}
    virtual void onCastRefused(const std::string& spell, const std::string& reason) {}
    virtual void onCollision(const CollisionPayload& report, bool afterChange) {}
    virtual void onUpdate(const SmsgUpdate& update) {}
    virtual void onGoal(int side, int hostScore, int guestScore) {}
    // A player gave up: this one (byMe) or the opponent. The end follows.
    virtual void onCapitulated(bool byMe) {}
    // The match is over; the session is back in the lobby.
    virtual void onMatchEnded(int hostScore, int guestScore) {}
    // The same, with the server's reason and winner when it gave them.
    virtual void onMatchOver(const MatchVerdict& v) { onMatchEnded(v.hostScore, v.guestScore); }
    // Match clock extension: every kick stamped before this time is in.
    virtual void onMatchClock(double finalUpTo) {}
    // The opponent's line dropped; the server waits up to `seconds` for it.
    virtual void onOpponentAway(const Player* opponent, double seconds) {}
    virtual void onOpponentBack(const Player* opponent) {}

    // Resume extension: the line dropped and the session is trying to get
    // back (onDisconnected follows if it cannot), then it is back, in the
    // lobby or in its running match rebuilt (onMatchResumed first).
    virtual void onConnectionLost() {}
    virtual void onMatchResumed() {}
    // The opponent's line dropped and this player runs the match's model now.
    virtual void onModelTaken() {}
    virtual void onReconnected(bool inMatch) {}
    // The connection is gone; the session must not be used any more.
    virtual void onDisconnected() {}

    // Spectating (spectate extension): the list of running matches came; a
    // watch began (ClientPlay::watched() holds it); every kick before t is in;
    // watching is over (reason 0: refused or stopped, else the match ended).
    virtual void onRunningMatches() {}
    virtual void onWatchStarted() {}
    virtual void onWatchClock(double t) {}
    virtual void onWatchEnded(const WatchEnd& end) {}
    // Records extension: the record of the last match, or empty when the
    // server has none.
    virtual void onRecordReceived(const std::vector<uint8_t>& bytes) {}
    // Ratings extension: both players' ratings after a rated match (host
    // first), ratings of lobby players changed (Player::rating), a page of
    // the ranking, the player's history.
    virtual void onMatchRatings(const std::vector<PlayerRating>& players) {}
    virtual void onRatingsChanged() {}
    virtual void onRanking(const RankingAnswer& page) {}
    virtual void onHistory(const HistoryAnswer& history) {}

    // Rooms extension: the lobby room and the count online (on entry, after
    // a move and when the count changed), the list of rooms, a move refused,
    // and a player of another room met through an invitation or a match.
    virtual void onRoom(const std::string& room, uint32_t online) {}
    virtual void onRooms(const RoomList& rooms) {}
    virtual void onRoomRefused(const std::string& room, const std::string& reason) {}
    virtual void onPlayerElsewhere(const Player& player, const std::string& room) {}
    // Community extension: the names the player blocks (after each change),
    // and the server's answer to a block, report or password change.
    virtual void onBlocks(const std::vector<std::string>& names) {}
    virtual void onCommunityAnswer(uint32_t request, bool done, const std::string& text) {}

    // A message refused as bad input or out of turn (already logged).
    virtual void onRefused(const char* opcodeName, const std::string& why) {}
};
