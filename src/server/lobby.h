// The server's lobby and matches: who is online, invitations, match set-up,
// the running matches with their scores and clocks, and the results. Runs on
// the event loop only; it talks to players through PlayerLink, so it needs no
// socket (tests and the fuzzer drive it directly).
// One class written across the files of this folder, a file per feature:
// players and match set-up (lobby.cpp), invitations (invitations.cpp), the
// running match's traffic (relay.cpp), checking the host (referee.cpp), the
// end of a match (matchend.cpp), rooms, maps, spectators, onlookers,
// moderation, drain and community (each in its own file).
#pragma once

#include "math/myvector.h"
#include "net/messages.h"
#include "net/worldpacket.h"
#include "server/accounts.h"
#include "server/fieldrules.h"
#include "server/ratelimit.h"
#include "sim/match.h"
#include "sim/spellbudget.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One player's connection as the lobby sees it.
class PlayerLink {
public:
    virtual ~PlayerLink() = default;
    virtual void send(const WorldPacket& packet) = 0;
    // Ends the connection after what has been queued; the lobby is told through leave().
    virtual void close(const std::string& why) = 0;
    virtual const std::string& peerAddress() const = 0;
};

// The server's two clocks in seconds: the wall clock since 1970 (match time and
// the start instant come from it, as the time service does) and a steady one
// for deadlines and rates.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual double now() const = 0;
    virtual double steady() const = 0;
};

class SystemClock : public ServerClock {
public:
    double now() const override;
    double steady() const override;
};

struct LobbyLimits {
    unsigned chatLines = 5;
    double chatWindow = 10.0;
    unsigned chatMaxBytes = 200;
    unsigned kicksPerSecond = 20;
    double maxKickSpeed = 500.0;
    double matchSeconds = 1200.0;
    unsigned maxPlayers = 10000;
    // Open invitations of one player: with 10,000 players inviting everyone
    // the table would otherwise hold 100 million.
    unsigned maxInvitations = 256;
    // A player with the resume extension whose line drops in a running match
    // keeps it this long; 0: it loses at once, as without the extension.
    double graceSeconds = 30.0;
    // A host's goal counts when the server's own run of the match has one of
    // that side at or before now plus this (the two clocks may differ a little).
    double goalTolerance = 0.25;
    // Goals refused before the host loses by forfeit; 0: the host's goals are
    // counted unchecked, as the game's own servers did.
    unsigned goalRefusals = 3;
    // The server's run of a match stays this far behind the clock, so that a
    // host's report of a moment just past can still be checked against it.
    double reportWindow = 1.0;
    // Spectators see a match this far behind its clock, at most this many a match.
    double watchDelay = 10.0;
    unsigned maxSpectators = 50;
    // Connections without an account that only watch (the web's watch page).
    unsigned maxOnlookers = 1000;
    // Players of one lobby room: announcements, the players list, chat and
    // "Invite all" stay within it, so a login costs one room, not everyone.
    unsigned roomSize = 200;
    // The count online goes to rooms players at most this often: a wave of
    // logins must not send everyone a message per login.
    double onlineEvery = 1.0;
};

// A host message that the lobby could not accept: the caller closes the connection.
enum class HostVerdict { Relayed, Ignored, Violation };

// What the lobby has done since the start, for the operators' metrics.
struct LobbyStats {
    uint64_t matchesStarted = 0;
    uint64_t matchesEnded = 0;
    uint64_t relayed = 0;      // messages sent to the two players of a match
    uint64_t corrections = 0;  // the host's collisions and updates for the guest
    uint64_t goalsRefused = 0; // goals the host claimed that the server's run has not
    uint64_t hostDiffers = 0;  // host reports that differ from the server's run
};

class Lobby {
public:
    Lobby(const LobbyLimits& limits, const FieldRules& field, ResultStore& results, const ServerClock& clock);
    ~Lobby();

    // After the password (or a resume token) has been checked: empty on
    // success (the player is in and has its SMSG_AUTH_RESPONSE), else the
    // reason for SMSG_AUTH_REFUSE. A resumed player still known here (away in
    // its match, or on a line the server still thinks alive) takes its place
    // back; its match traffic waits until it takes up the resume extension.
    std::string join(PlayerLink& link, const Account& account, bool resumed = false);
    bool isFull() const { return players_.size() >= limits_.maxPlayers; }
    // The connection is gone or leaving: matches, invitations and the others.
    // link: the connection that ended (ignored when the player has moved on
    // to another); exited: the player said CMSG_EXIT, which waits for nobody.
    // A player with the resume extension in a running match is held for the
    // grace instead of losing.
    void leave(uint32_t id, const PlayerLink* link = nullptr, bool exited = false);

    // The extensions the player takes up (CMSG_EXTENSIONS, already checked
    // against the offer). A returning player is sent its match now.
    void useExtensions(uint32_t id, uint32_t bits);
    // Back after a drop and waiting to be sent its running match.
    bool rejoining(uint32_t id) const;
    // SMSG_MATCH_CLOCK to every extension player in a running match.
    void clockTick();

    void playersList(uint32_t id);
    // Rooms extension (rooms.cpp): the rooms, a move to another one by name
    // (refused with SMSG_ROOM_REFUSED), and an invitation by login name that
    // reaches the player in any room.
    void roomsList(uint32_t id);
    void changeRoom(uint32_t id, const std::string& name);
    void inviteByName(uint32_t id, const std::string& name);
    size_t roomCount() const { return rooms_.size(); }
    void chat(uint32_t id, const std::string& text);
    void setLatency(uint32_t id, uint32_t latency);
    void invite(uint32_t id, uint32_t target);
    void inviteAll(uint32_t id);
    void cancel(uint32_t id);
    void accept(uint32_t id, uint32_t inviter, bool yes);
    void ready(uint32_t id, const ReadyRequest& request);
    void kick(uint32_t id, const KickRequest& request);
    // A cast from a player who took the spells extension up (checked by the
    // session): stamped like a kick and sent to both players, or refused
    // with SMSG_CAST_REFUSED when the opponent has no spells, the spell or
    // its level is not the player's, the caster is not an own piece of a
    // role that may cast it, the target is of a kind it does not take, or
    // the side's mana or the spell's cooldown does not allow it.
    void cast(uint32_t id, const CastRequest& request);
    // A mine from a player who took the mines extension up: refused with a
    // notice (as a cast of the spell file's Mines) when the file has none, the
    // opponent's game has no mines, no level of it is unlocked, the point is
    // not wholly on the table and on the own half, or the budget does not
    // allow it; else stamped, charged, relayed to both players and recorded.
    // Whether it goes down (a piece on the spot, the maximum) is the match's
    // business at its moment.
    void layMine(uint32_t id, const MineRequest& request);
    void capitulate(uint32_t id);
    // Ends the player's match on its score, unrated, as a shutdown would
    // (a set-up is called off), after telling both players why.
    void cutShort(uint32_t id, const std::string& why);
    // Maps extension (maps.cpp): the field and formation of the matches the
    // player sets up from now on, checked against the server's own files; the
    // player's open invitations are withdrawn (each names its choice). A guest
    // whose game lacks the choice's files declines with the reason.
    void chooseMap(uint32_t id, const MapChoice& choice);
    void declineMap(uint32_t id, const MapDecline& decline);

    // Spectators (spectators.cpp). The running matches, for CMSG_MATCHES.
    void matchesList(uint32_t id);
    // The same list as data, for the web's live page.
    RunningMatches runningMatches() const;
    // Follows a running match, delayed; refused with SMSG_WATCH_END reason 0.
    void watch(uint32_t id, uint32_t matchId);
    void stopWatching(uint32_t id);
    bool watching(uint32_t id) const;
    // The record of the player's last match, a part at a time (records extension).
    void requestRecord(uint32_t id);
    // One of the player's own records by its file name (a history line's);
    // an empty part when the server no longer keeps it or the player did not
    // play that match.
    void requestRecordOf(uint32_t id, const std::string& name);
    size_t spectatorCount() const;

    // Onlookers (onlookers.cpp): connections with no account that only watch.
    // They are in no room and no list and count nowhere; their ids lie above
    // every account's. 0: as many as the limit are here already.
    uint32_t joinOnlooker(PlayerLink& link);
    static bool isOnlooker(uint32_t id) { return id >= kFirstOnlooker; }
    size_t onlookerCount() const { return onlookers_.size(); }

    // The payloads are checked here (counts, indices, finite numbers): a bad
    // one from the host is a violation.
    HostVerdict collision(uint32_t id, bool afterChange, const CollisionPayload& payload);
    HostVerdict update(uint32_t id, const HostUpdate& payload);
    HostVerdict goal(uint32_t id, const GoalReport& payload);
    // Any other host message: relayed nowhere, but only the host may send it.
    HostVerdict otherHostMessage(uint32_t id);

    // Ends the matches whose time is up, or whose dropped player's grace has
    // passed; the server calls it a few times a second.
    void tick();
    // Shutdown: every running match ends on its current score, set-ups are
    // cancelled, and from then on players leave without telling the others
    // (everyone is leaving; 10,000 departures would be 50 million messages).
    void endAll();

    // Every match from now on is recorded into this folder (empty: none).
    void recordInto(const std::string& dir) { recordsDir_ = dir; }
    // Record entries wait in memory until flushRecords(), which `later` has
    // run once the handlers ready now are done: one write a turn of the loop
    // for each match that had entries. Without it each entry is written at once.
    void batchRecords(std::function<void()> later) { flushLater_ = std::move(later); }
    void flushRecords();

    size_t playerCount() const { return players_.size(); }
    const LobbyStats& stats() const { return stats_; }
    bool has(uint32_t id) const { return players_.count(id) != 0; }
    // A player by its name key (names.h) is here, on a line or away.
    bool hasName(const std::string& key) const { return byName_.count(key) != 0; }
    // Called with the name of every player that leaves, however it leaves.
    std::function<void(const std::string& name)> onGone;

    // Several instances (see Federation). A player of another instance, here
    // for a match with one of ours: in no room, announced to nobody; it
    // arrives inviting and leaves once it has neither match nor invitation.
    // False when the id is taken here.
    bool joinRemote(PlayerLink& link, const Account& account, uint32_t extensions, const std::string& room);
    bool isRemote(uint32_t id) const;
    // One of ours plays its match on another instance: not free here.
    void setElsewhere(uint32_t id, bool elsewhere);
    // In a match, or on either end of an open invitation.
    bool engaged(uint32_t id) const;
    // In a match here or elsewhere.
    bool busy(uint32_t id) const;
    PlayerLink* linkOf(uint32_t id);
    uint32_t extensionsOf(uint32_t id) const;
    // What another instance needs to seat one of ours there as a guest:
    // name, counts, rating, extensions and its room here.
    bool describe(uint32_t id, Account& account, uint32_t& extensions, std::string& room) const;
    void tell(uint32_t id, const std::string& text) { notice(id, text); }
    // An invitation by a name that is not online here: true when it was
    // sent on to another instance (the answer comes from there).
    std::function<bool(uint32_t id, const std::string& name)> onNameElsewhere;
    // Players online on the other instances, for the count online in all.
    void setOnlineElsewhere(size_t count);
    size_t matchCount() const;
    size_t invitationCount() const { return invitations_.size(); }

    // Moderation (moderation.cpp): a sanction an operator stored takes
    // effect on the account's player here, if it is online here: a mute
    // holds its chat (with a notice), a kick or a ban tells it why and
    // closes its line (a running match is lost as by leaving).
    void sanction(const Sanction& sanction);

    // Drain (drain.cpp): from now on new players and new matches are refused
    // with these reasons; matches running or set up go on, and a player of
    // one may still come back with its resume token.
    void drain(const std::string& noLogins, const std::string& noMatches);
    bool draining() const { return !noLogins_.empty(); }
    const std::string& loginRefusal() const { return noLogins_; }
    // A system line to every player of ours.
    void tellAll(const std::string& text);
    // Every player of ours in no match (here or elsewhere) is told the line
    // and its connection closed.
    void sendOffIdle(const std::string& text);
    // A match runs or is set up here, or one of ours plays elsewhere.
    bool playing() const;

    // Players protecting themselves (community.cpp): whom a player blocks;
    // whether it may report now (a few, then one every ten minutes); and the
    // last lines of chat between it and another player (by login name) in
    // its room, oldest first, "name: text" a line.
    void setBlocked(uint32_t id, const std::set<uint32_t>& blocked);
    bool mayReport(uint32_t id);
    std::string chatBetween(uint32_t id, const std::string& otherName, size_t lines) const;

private:
    struct LobbyMatch;
    // The running match whose model sent this host message, or null with
    // the verdict for it: a sender that is no host, a bad payload, or one
    // still in flight across a handover or past the end.
    LobbyMatch* modelSender(uint32_t id, bool validPayload, HostVerdict& verdict);
    struct Player {
        uint32_t id = 0;
        std::string name;
        PlayerLink* link = nullptr;
        uint32_t latency = 0;
        std::shared_ptr<LobbyMatch> match;
        uint32_t extensions = 0;
        bool away = false;      // the line dropped; held for its running match
        bool rejoining = false; // back on a new line, not yet sent the match
        double awaySince = 0.0; // steady clock
        WindowLimit chatLimit;
        TokenBucket kickLimit;
        int level = 1;         // picks the level of each spell cast
        rating::Rating rating; // as stored, kept up to date after each rated match
        // The match it watches, and how many of its kicks it was sent.
        std::shared_ptr<LobbyMatch> watching;
        size_t watchSent = 0;
        size_t watchCastsSent = 0;
        size_t watchMinesSent = 0;
        // A watch sends the kick log so far: not many a minute.
        TokenBucket watchLimit{0.2, 3};
        // Its last match's record, and the part of it on its way.
        std::string lastRecord;
        std::vector<uint8_t> recordBytes;
        size_t recordSent = 0;
        bool recordSending = false;
        // The field and formation of the matches it sets up; none: the default.
        std::shared_ptr<const FieldRules> map;
        bool extensionsAnswered = false; // CMSG_EXTENSIONS came
        uint32_t room = 0;               // the number of its lobby room, for its whole stay
        // A change sends a players list and two announcements: not many a minute.
        TokenBucket roomLimit{0.2, 3};
        // A player of another instance (roomless; `homeRoom` is its room there).
        bool remote = false;
        std::string homeRoom;
        // One of ours whose match runs on another instance.
        bool elsewhere = false;
        // A moderator's mute: its chat lines go nowhere until then (ms since 1970).
        int64_t mutedUntilMs = 0;
        std::string muteReason;
        // Whom it blocks: their chat and invitations do not reach it.
        std::set<uint32_t> blocked;
        // Its reports: a few, then one every ten minutes.
        TokenBucket reportLimit{1.0 / 600.0, 3};
        Player(const LobbyLimits& l)
            : chatLimit(l.chatLines, l.chatWindow), kickLimit(l.kicksPerSecond, l.kicksPerSecond) {}
    };
    struct LobbyMatch : std::enable_shared_from_this<LobbyMatch> {
        uint64_t serial = 0;
        uint32_t host = 0, guest = 0;
        // Who runs the model and may send host messages: the host, or the
        // guest once the host's line dropped (handover).
        uint32_t model = 0;
        bool running = false;
        bool hostReady = false, guestReady = false;
        std::vector<PiecePosition> hostPieces, guestPieces;
        double start = 0.0; // seconds since 1970
        uint64_t startMs = 0;
        std::vector<PiecePosition> startPieces; // as SMSG_START gave them
        uint32_t hostScore = 0, guestScore = 0;
        // Every kick stamped, in order: with the start positions the whole
        // match, for a returning player (and for whoever hosts next).
        std::vector<Kick> kicks;
        // Casts stamped, in order, and what each side may still cast.
        std::vector<Cast> casts;
        // Mines stamped, in order; they spend from the same budget.
        std::vector<MineLaid> mines;
        SpellBudget budget;
        std::array<int, 2> levels{{1, 1}}; // the players' levels
        double lastStamp = -HUGE_VAL;
        double lastClock = -HUGE_VAL;
        // The server's own run of the match from the start positions and the
        // stamped kicks: what the host reports is checked against it.
        std::unique_ptr<::Match> sim;
        std::vector<bool> goalCounted; // by index in sim->goals()
        unsigned refusedGoals = 0;
        // Its record, and the moment of the next keyframe in it.
        std::unique_ptr<record::Writer> record;
        bool recordWaiting = false; // has entries for flushRecords()
        double nextKeyframe = record::kKeyframeEvery;
        std::string recordPath;
        // The goals counted (time of the server's run, side), for spectators
        // behind the clock; and who watches, in id order.
        std::vector<std::pair<double, uint32_t>> goalLog;
        std::set<uint32_t> spectators;
        // The host's choice of field and formation; none: the server's default.
        std::shared_ptr<const FieldRules> rules;
    };

    // A lobby room: who is in it, by id (the players list is in id order).
    struct Room {
        std::set<uint32_t> members;
        // Its last chat lines, for reports (community.cpp).
        struct Line {
            uint32_t sender = 0;
            std::string name, text;
        };
        std::deque<Line> chat;
    };

    Player* find(uint32_t id);
    const Player* find(uint32_t id) const;
    // Moderation (moderation.cpp). A sanction for an account not online here
    // is kept a minute: a login already past its database check when it was
    // stored still meets it on entering.
    bool muted(const Player& p) const;
    // Community (community.cpp): a chat line to the sender's room but those
    // who block it, and kept for reports.
    void toRoomUnblocked(const Player& sender, const WorldPacket& packet);
    void keepChat(const Player& sender, const std::string& text);
    std::string recentBan(uint32_t account);
    void recentMute(Player& p);
    void keepRecent(const Sanction& s);
    std::unique_ptr<Player> newPlayer(PlayerLink& link, const Account& account) const;
    // Rooms (rooms.cpp). The lowest-numbered room with space, made when all are full.
    uint32_t roomWithSpace();
    void enterRoom(Player& p, uint32_t room);
    // Out of its room; an empty room other than the first goes away.
    void leaveRoom(Player& p);
    static std::string roomName(uint32_t room);
    // To every member of a room but `except`.
    void toRoom(uint32_t room, const WorldPacket& packet, uint32_t except = 0);
    void sendRoom(Player& p);
    // SMSG_PLAYER_ELSEWHERE about `about` to `to`, when they are in different
    // rooms and `to` took rooms up: its players list does not name `about`.
    void introduce(Player& to, const Player& about);
    // The count online to every rooms player, once it changed and not more
    // often than onlineEvery.
    void onlineTick();
    uint32_t onlineCount() const;
    void sendTo(uint32_t id, const WorldPacket& packet);
    void notice(uint32_t id, const std::string& text);
    void withdrawFrom(uint32_t inviter);
    size_t openInvitations(uint32_t inviter) const;
    void withdrawInvolving(uint32_t a, uint32_t b);
    void startMatch(LobbyMatch& m);
    void refuseCast(Player& p, uint32_t spell, const std::string& why);
    void finish(std::shared_ptr<LobbyMatch> m, MatchOutcome outcome, EndReasonCode reason,
                const char* stored = nullptr);
    // Who leads on the score, or a draw.
    static MatchOutcome onScore(const LobbyMatch& m);
    // A set-up is dissolved; a running match ends as a shutdown on its score.
    void endOnScore(const std::shared_ptr<LobbyMatch>& m, const char* stored = nullptr);
    // Plays the server's run of the match on to match time t (never back).
    void advanceSim(LobbyMatch& m, double t);
    // As kicks come, the run follows the clock (reportWindow behind) in steps
    // of kFollowStep, so that the tick does not play every match's last
    // quarter second at once, holding up every relay meanwhile.
    void followClock(LobbyMatch& m);
    static constexpr double kFollowStep = 0.05;
    // Whether the server's run has an uncounted goal of `side` by now (counts it).
    bool confirmGoal(LobbyMatch& m, uint32_t side, double& when);
    void startRecord(LobbyMatch& m);
    // An entry went to the match's record: flushed at the end of the turn.
    void recorded(LobbyMatch& m);
    void checkReport(LobbyMatch& m, const CollisionPayload& payload);
    void dissolveSetUp(std::shared_ptr<LobbyMatch> m, uint32_t leaver);
    std::string rejoin(Player& p, PlayerLink& link, const Account& account);
    void goAway(Player& p, LobbyMatch& m);
    void sendRebuild(Player& p);
    void removePlayer(uint32_t id);
    // To both players of a match, except one whose match is being rebuilt.
    void sendMatch(const LobbyMatch& m, const WorldPacket& packet);
    void sendExtension(uint32_t id, uint32_t bit, const WorldPacket& packet);
    // Ratings beside the names: every player's to one, or some to everyone
    // (ratings extension).
    void sendLobbyRatings(uint32_t id);
    void broadcastRatings(const std::vector<uint32_t>& ids);
    uint32_t opponentOf(const LobbyMatch& m, uint32_t id) const { return m.host == id ? m.guest : m.host; }
    // Spectators (spectators.cpp).
    void unwatch(Player& p);
    void refuseWatch(Player& p, const std::string& why);
    // Kicks before match time t not yet sent, then the clock at t (if asked).
    void feedSpectator(Player& p, LobbyMatch& m, double t, bool clock = true);
    void sendWatchKicks(Player& p, LobbyMatch& m, double t);
    WorldPacket watchClock(const LobbyMatch& m, double t) const;
    void spectatorsTick(LobbyMatch& m, double now);
    void spectatorsEnd(LobbyMatch& m, double end, const EndReason& because);
    void recordTick(Player& p);
    // Sends the file in parts; ownOnly: only a record of a match the player played.
    void sendRecordFile(Player& p, const std::string& path, bool ownOnly);
    // Maps (maps.cpp).
    const FieldRules& rulesOf(const LobbyMatch& m) const { return m.rules ? *m.rules : field_; }
    // Whether the invitee's game can play the inviter's choice: it has been
    // told the choice (now), cannot (refused; the inviter gets a notice
    // unless quiet), or has not said yet which extensions it takes (later:
    // the invitation waits for its CMSG_EXTENSIONS).
    enum class MapOffer { now, refused, later };
    MapOffer offerMap(Player& inviter, Player& invitee, bool quiet);
    void releaseMapInvitations(uint32_t invitee);
    // SMSG_MATCH_MAP to a player of (or watching) a match on a chosen field.
    void sendMatchMap(Player& p, const LobbyMatch& m);

    void leaveOnlooker(uint32_t id, const PlayerLink* link);
    static constexpr uint32_t kFirstOnlooker = 0x80000000u;

    LobbyLimits limits_;
    const FieldRules& field_;
    ResultStore& results_;
    const ServerClock& clock_;
    std::map<uint32_t, std::unique_ptr<Player>> players_;
    // The same players by id for lookups, which every relayed message makes
    // a few of; never walked (the map above keeps the order).
    std::unordered_map<uint32_t, Player*> byId_;
    std::map<uint32_t, std::unique_ptr<Player>> onlookers_;
    uint32_t nextOnlooker_ = kFirstOnlooker;
    LobbyStats stats_;
    // (inviter, invitee)
    std::set<std::pair<uint32_t, uint32_t>> invitations_;
    // By serial number, so that matches end in the order they were made.
    std::map<uint64_t, std::shared_ptr<LobbyMatch>> matches_;
    uint64_t nextSerial_ = 1;
    bool closing_ = false;
    std::string recordsDir_;
    std::function<void()> flushLater_;
    // A kick as both players get it, made anew in the same storage each time.
    WorldPacket relayed_;
    bool flushPosted_ = false;
    std::vector<std::shared_ptr<LobbyMatch>> recordsWaiting_;
    // The spells every match plays with, as the clients read them.
    SpellContext bookContext_;
    SpellList book_;
    // Players with a record on its way to them.
    std::set<uint32_t> recordReaders_;
    // Invitations to a chosen field whose invitee has not taken its
    // extensions up yet: (inviter, invitee), sent once it has.
    std::set<std::pair<uint32_t, uint32_t>> mapInvitationsWaiting_;
    // By number ("Room 1" is 1); the ones with space, and who is online by name key.
    std::map<uint32_t, Room> rooms_;
    std::set<uint32_t> roomsWithSpace_;
    std::map<std::string, uint32_t> byName_;
    bool onlineChanged_ = false;
    size_t onlineElsewhere_ = 0;
    size_t guests_ = 0; // remote players here
    double onlineSentAt_ = -HUGE_VAL;
    struct RecentSanction {
        Sanction sanction;
        double at = 0.0; // steady clock
    };
    std::map<uint32_t, RecentSanction> recentBans_, recentMutes_;
    // Draining: the refusals of a login and of a new match; empty: open.
    std::string noLogins_, noMatches_;
};
