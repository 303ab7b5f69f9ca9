// The local player's side of network play, without a window: login, lobby,
// invitations and the match (set-up, start, kicks, reports, goals, end). The
// client session hands it every decoded message; what it changes it tells its
// listener. Every player plays the match itself from the stamped kicks (a
// network Match), so both see the same match to the last bit (a server that
// offered no extensions checks no host: then the host's reports are played
// in too, hostreport.h); the screen's
// world shows it with the own kicks at once and corrections blended in. On
// the hosting player it also runs the host's model (ModelSession), which
// reports to the server.
//
// Its state is one object per feature (lobbystate.h, setupstate.h,
// matchtraffic.h, resumestate.h, watchstate.h, mapsstate.h, roomsstate.h)
// and its methods are written one file per feature (clientplay_*.cpp), as
// the server's Lobby is.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/clientsession.h"
#include "net/extensions.h"
#include "net/messages.h"
#include "net/timer.h"
#include "play/hostreport.h"
#include "play/lobbystate.h"
#include "play/mapsstate.h"
#include "play/matchtraffic.h"
#include "play/player.h"
#include "play/playlistener.h"
#include "play/resumestate.h"
#include "play/roomsstate.h"
#include "play/setupstate.h"
#include "play/watchstate.h"
#include "record/mapfiles.h"
#include "sim/halves.h"
#include "sim/match.h"

class ModelSession;
class WatchedMatch;

class ClientPlay : public ClientSessionHandler {
public:
    struct Options {
        std::string form = "Data/playgrounds/default.form";
        std::string arrangement = "Data/arrangements/default.arr";
        std::string magic = "Data/Magic/Magic.txt";
        // Where a chosen field and formation are looked up (maps extension).
        std::string dataDir = "Data";
        double restitution = 1.0;
        // Ask the time server at the start of a match (tests without one turn
        // it off and use the clock offset as it stands).
        bool queryTime = true;
        std::chrono::milliseconds pingEvery{2000};
        // An own kick shown before the server stamped it is taken back when
        // no stamp came within this many seconds (refused, or the line is gone).
        double predictionLifetime = 3.0;
        // Take up the extensions the server offers; off, the session plays
        // as one built to the 42 opcodes.
        bool extensions = true;
        // Makes a new connection after the line drops and returns its session
        // (null when it cannot); without it a drop ends the session.
        std::function<ClientSession*()> reconnect;
        // The wait before each try; after the last failed try the player is
        // disconnected.
        // Rooms extension: the lobby room to move to right after login
        // (empty: the one the server gives).
        std::string room;
        std::vector<std::chrono::milliseconds> reconnectDelays{
            std::chrono::milliseconds(200), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
            std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};
    };

    enum class Phase { connected, lobby, setUp, ready, playing };

    ClientPlay(ClientSession* session, PlayListener& listener, const Options& options);
    ClientPlay(ClientSession* session, PlayListener& listener);
    // Stops the host's model, if any.
    ~ClientPlay() override;
    ClientPlay(const ClientPlay&) = delete;
    ClientPlay& operator=(const ClientPlay&) = delete;

    // Handlers, one per message of the client column.
    void handle(const SmsgAuthResponse& m) override;
    void handle(const SmsgAuthRefuse& m) override;
    void handle(const SmsgChat& m) override;
    void handle(const SmsgPlayersList& m) override;
    void handle(const SmsgAddPlayer& m) override;
    void handle(const SmsgRemovePlayer& m) override;
    void handle(const SmsgInvited& m) override;
    void handle(const SmsgUninvited& m) override;
    void handle(const SmsgAccepted& m) override;
    void handle(const SmsgStart& m) override;
    void handle(const SmsgCancel& m) override;
    void handle(const SmsgCollisionAfterChange& m) override;
    void handle(const SmsgCollision& m) override;
    void handle(const SmsgGoal& m) override;
    void handle(const SmsgKick& m) override;
    void handle(const SmsgUpdate& m) override;
    void handle(const SmsgCapitulate& m) override;
    void handle(const SmsgEnd& m) override;
    void handle(const SmsgDisconnect& m) override;
    void handle(const SmsgExtensions& m) override;
    void handle(const SmsgMatchClock& m) override;
    void handle(const SmsgEndReason& m) override;
    void handle(const SmsgResumeToken& m) override;
    void handle(const SmsgOpponentAway& m) override;
    void handle(const SmsgOpponentBack& m) override;
    void handle(const SmsgMatchResume& m) override;
    void handle(const SmsgMatchKicks& m) override;
    void handle(const SmsgTakeModel& m) override;
    void handle(const SmsgMatches& m) override;
    void handle(const SmsgWatchStart& m) override;
    void handle(const SmsgWatchKicks& m) override;
    void handle(const SmsgWatchClock& m) override;
    void handle(const SmsgWatchEnd& m) override;
    void handle(const SmsgRecordPart& m) override;
    void handle(const SmsgCast& m) override;
    void handle(const SmsgMine& m) override;
    void handle(const SmsgCastRefused& m) override;
    void handle(const SmsgMatchMagic& m) override;
    void handle(const SmsgMatchRatings& m) override;
    void handle(const SmsgLobbyRatings& m) override;
    void handle(const SmsgRanking& m) override;
    void handle(const SmsgHistory& m) override;
    void handle(const SmsgMapAnswer& m) override;
    void handle(const SmsgInvitedMap& m) override;
    void handle(const SmsgMatchMap& m) override;
    void handle(const SmsgRoom& m) override;
    void handle(const SmsgRooms& m) override;
    void handle(const SmsgRoomRefused& m) override;
    void handle(const SmsgPlayerElsewhere& m) override;
    void handle(const SmsgBlocks& m) override;
    void handle(const SmsgCommunity& m) override;

    // Requests.
    void sendAuth(const std::string& login, const std::string& password);
    void sendPlayersListRequest();
    void sendChat(const std::string& text);
    void sendInvite(uint32_t playerId);
    void sendInviteAll();
    // An invitation whose field or formation this game lacks is declined
    // with the reason instead (onMapRefused tells the player); false then.
    bool sendAccept(uint32_t inviterId, bool accept);
    void sendPing();
    // The own five pieces where they stand in the running world. False (and
    // nothing sent) outside the set-up or when a piece is off the own half.
    bool sendReady();
    void sendCancel();
    // A kick of an own piece during the match; the vector is cut to 500.
    bool sendKick(int piece, const MyVector3<double>& velocity);
    // A cast of spell (its place in the spell file) from an own piece on a
    // piece, during the match and with the spells extension; the server
    // stamps it and both players apply it then. False when nothing was sent.
    bool sendCast(int spell, int caster, int target);
    // A mine at a point of the table, during the match and with the mines
    // extension; stamped by the server and laid by both players then.
    bool sendMine(double x, double y);
    void sendCapitulate();
    void sendExit();
    // Spectate extension: ask for the running matches; follow one (from the
    // lobby); stop following it. False when the extension is not in use.
    bool sendMatchesRequest();
    bool sendWatch(uint32_t matchId);
    void stopWatching();
    // Records extension: ask for the record of the last match.
    bool sendRecordRequest();
    // With ratings too: one of the own records by the name a history line gives.
    bool sendRecordRequest(const std::string& name);
    // Ratings extension: a page of the ranking (key: the rating and id of the
    // row the page goes on from), the own last matches. False without it.
    bool sendRankingRequest(RankingWhich which, double rating = 0.0, uint32_t id = 0,
                            uint32_t count = maxRankingPage);
    bool sendHistoryRequest();
    bool ratingsOn() const { return (using_ & EXT_RATINGS) != 0; }
    // Maps extension: the field and formation (names of files under the data
    // folder) of the matches this player sets up. False with the reason when
    // the extension is not in use or a file cannot be read; the server's
    // answer comes through onMapAnswer.
    bool sendMapChoice(const std::string& field, const std::string& formation, std::string& error);
    // Rooms extension: the rooms with their players, a move to one by name
    // (onRoom or onRoomRefused answers), an invitation by login name that
    // reaches the player in any room. False when the extension is not in use.
    bool sendRoomsRequest();
    bool sendRoomChange(const std::string& name);
    bool sendInviteByName(const std::string& name);
    // Community extension: block or unblock a player, report one, change the
    // own password; false when not taken up or the values cannot be sent.
    bool communityOn() const { return (using_ & EXT_COMMUNITY) != 0; }
    bool sendBlock(const std::string& name, bool block);
    bool sendReport(const std::string& name, const std::string& reason);
    bool sendPasswordChange(const std::string& oldPassword, const std::string& newPassword);
    bool sendDeleteAccount(const std::string& password);
    bool roomsOn() const { return (using_ & EXT_ROOMS) != 0; }
    // The room to move to right after the next login (as Options::room).
    void setLoginRoom(const std::string& name) { options_.room = name; }
    // The lobby room and the count online in all, as the server last said
    // (empty and 0 before it did, or without the extension).
    const std::string& room() const { return rooms_.room; }
    uint32_t online() const { return rooms_.online; }
    // The choice the server took (none: the default field and formation).
    const std::optional<MapChoice>& mapChoice() const { return maps_.choice; }
    // The field and formation an open invitation names (null: the default).
    const MapChoice* invitationMap(uint32_t inviterId) const;
    // Why this game cannot play that invitation's match (none when it can).
    record::MapProblem invitationMapProblem(uint32_t inviterId) const;
    // The field and formation of the match set up or running here (none: the default).
    const std::optional<MapChoice>& matchMap() const { return maps_.match; }

    // Once a pass: the ping every two seconds, the running world to now,
    // and the tries to get back after a drop.
    void tick();
    // Cuts the own line as a broken network would (tests and the bot's --drop-at).
    void dropConnection();

    // Extension bits (net/extensions.h) in use on this connection.
    uint32_t extensions() const { return using_; }
    // The server's offer of extensions came on this connection (taken up or not).
    bool offerSeen() const { return offerSeen_; }
    // Whether this player follows the host's reports: only when the server
    // offered no extensions, so that it may be one built to the 42 messages
    // that checks nothing. Ours checks the host, and every player plays the
    // match from the stamped kicks alone.
    bool followsReports() const { return !offerSeen_; }
    // While the listener hears of a report that is followed (onCollision,
    // onUpdate, onGoal): what it did to the match; null otherwise.
    const HostReport* followedReport() const { return traffic_.following ? &*traffic_.following : nullptr; }
    // Match clock extension: the latest time before which every kick is in;
    // nothing without the extension or before the first clock message.
    std::optional<double> finalUpTo() const { return traffic_.finalUpTo; }
    // Between a drop and the server's answer to the resume.
    bool reconnecting() const { return resume_.reconnecting; }
    // A cut line now would be resumed: the server gave a token to come back with.
    bool canResume() const;
    // Seconds the server still waits for the opponent's dropped line, or nothing.
    std::optional<double> opponentAwayLeft() const;

    // Corrections shown so far: how many, and the largest move in units.
    int corrections() const { return traffic_.corrections; }
    double largestCorrection() const { return traffic_.largestCorrection; }
    // A correction blends in over this long; a shown piece never jumps by more
    // than its radius in one pass, but at a goal.
    static constexpr double kBlendSeconds = 0.1;

    Phase phase() const { return phase_; }
    bool authenticated() const { return lobby_.authenticated; }
    const Player* me() const { return lobby_.me.get(); }
    const Player* player(uint32_t id) const;
    const std::map<uint32_t, std::shared_ptr<Player>>& players() const { return lobby_.players; }
    bool host() const { return setup_.host; }
    int side() const { return setup_.host ? 1 : 2; }
    const Player* opponent() const { return setup_.opponent.get(); }
    int hostScore() const { return setup_.hostScore; }
    int guestScore() const { return setup_.guestScore; }
    // The match of the set-up or the game as the screen shows it, null before
    // the first set-up. It lives until the next set-up, so that a scene
    // showing it can go first.
    Match* match() { return setup_.match.get(); }
    // The match as the stamped kicks (and the own kicks not yet stamped) make
    // it, from the start on.
    const Match* sim() const { return traffic_.sim.get(); }
    // Every kick of the running match, as the server stamped them.
    const std::vector<SmsgKick>& stampedKicks() const { return traffic_.stamped; }
    // Every cast of the running match, as stamped.
    const std::vector<SmsgCast>& stampedCasts() const { return traffic_.casts; }
    const std::vector<SmsgMine>& stampedMines() const { return traffic_.mines; }
    // The player level of each side in the running match (spells extension),
    // which picks the level of each spell; 1 before the server said.
    int playerLevel(int side) const {
        return side == 2 ? traffic_.levels.guestLevel : traffic_.levels.hostLevel;
    }
    bool spellsOn() const { return (using_ & EXT_SPELLS) != 0; }
    bool minesOn() const { return (using_ & EXT_SPELLS) != 0 && (using_ & EXT_MINES) != 0; }
    // The match's model when it runs on this player (the host, or the guest
    // after the host's line dropped), else null.
    ModelSession* model() { return resume_.model.get(); }
    // How every match of this player is set up (the spell file among it).
    MatchSetup matchSetup() const;
    // Match time now (meaningful from the start on).
    double matchTime() const;
    // Whether a piece may stand at p during the set-up: its disc wholly on the
    // table and its centre on the own half.
    bool onOwnHalf(int piece, const MyVector3<double>& p) const;
    ClientSession* session() const { return session_; }
    // The running matches as last listed, and the match watched (null when none).
    const std::vector<RunningMatch>& runningMatches() const { return watch_.running; }
    WatchedMatch* watched() { return watch_.watched.get(); }

private:
    // The line, refusals and the players known (clientplay.cpp).
    void send(const WorldPacket& packet);
    void refuse(const char* opcode, const std::string& why);
    // A player of the lobby's list or of another room the server told of.
    std::shared_ptr<Player> lookup(uint32_t id) const;
    // A rating the server told, on the listed player and on us when it is ours.
    void setRating(uint32_t id, double rating, double deviation);
    // A player of the lobby's list only.
    std::shared_ptr<Player> listed(uint32_t id) const;
    // The set-up (clientplay_setup.cpp).
    bool loadTable(World& loaded);
    MatchSetup displaySetup() const;
    // The running match (clientplay_match.cpp).
    void backToLobby();
    void applyReport(const CollisionPayload& p, bool afterChange);
    // Plays a report into the running match, when followed; true if it is.
    bool follow(const HostReport& report);
    // Runs a change of the kick log, keeping what the screen shows where it
    // was and blending the difference in.
    template <class F> void corrected(F change);
    void show(double dt);
    void beginPlay(uint64_t startMs, const std::vector<PiecePosition>& pieces,
                   const std::vector<Kick>& kicks);
    // Getting back after a drop and the host's model (clientplay_resume.cpp).
    void connectionLost();
    void tryReconnect();
    void giveUp();
    void finishRebuild();
    void stopModel();
    void runModel();

    ClientSession* session_; // null once disconnected
    PlayListener& listener_;
    Options options_;
    Phase phase_ = Phase::connected;
    bool offerSeen_ = false; // SMSG_EXTENSIONS came on this connection
    uint32_t using_ = 0;
    std::chrono::steady_clock::time_point lastPing_{};
    bool pinged_ = false;

    // One state per feature; its methods are in the feature's file.
    LobbyState lobby_;
    SetupState setup_;
    MatchTraffic traffic_;
    ResumeState resume_;
    WatchState watch_;
    MapsState maps_;
    RoomsState rooms_;
};
