// Typed payloads of every message, each with its encoder and its decoder.
//
// A message type is Message<opcode, Payload>: the payload struct lists its
// fields once, in wire order (fields(), net/payloadfields.h), and the template
// adds encode() and decode(). decode() reads every field, refuses a count that
// announces more entries than bytes are left before taking any storage, and
// refuses a payload that ends early or has bytes left over; on refusal the
// output is reset, so no field of a malformed packet can be used.
//
// Decoders check only the wire. Whether the values make sense (piece index,
// finite numbers, at most two pieces in a collision) is the job of the valid()
// members and the helpers below, which the server and the sessions call before
// using a message.
#pragma once

#include "math/myvector.h"
#include "net/opcodes.h"
#include "net/payloadfields.h"
#include "net/worldpacket.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using Vec2d = MyVector2<double>;

// Pieces are numbered 0 to 10: 0-4 the host's side, 5-9 the guest's, 10 the ball.
constexpr uint32_t pieceCount = 11;
constexpr uint32_t ballIndex = 10;
// A collision involves one piece (against a wall or column) or two.
constexpr uint32_t maxCollisionPieces = 2;
// The force indicator holds a kick vector at most this long.
constexpr double maxKickLength = 500.0;
// Every player readies exactly this many pieces.
constexpr uint32_t piecesPerSide = 5;

inline bool isFinite(double v) {
    return std::isfinite(v);
}
inline bool isFinite(const Vec2d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
inline bool isPieceIndex(uint32_t i) {
    return i < pieceCount;
}
// Side 1 hosts (pieces 0-4), side 2 is the guest (pieces 5-9).
inline bool isSide(uint32_t side) {
    return side == 1 || side == 2;
}
inline bool isOwnPiece(uint32_t side, uint32_t i) {
    return side == 1 ? i < 5 : (side == 2 && i >= 5 && i < 10);
}

template <uint32_t Op, class Payload> struct Message : Payload {
    static constexpr uint32_t opcode = Op;

    Message() = default;
    Message(const Payload& p) : Payload(p) {}

    WorldPacket encode() const {
        WorldPacket packet(Op, 64);
        writePayload(packet, static_cast<const Payload&>(*this));
        return packet;
    }

    // Reads the whole payload of a packet with this opcode; false when the
    // packet is of another opcode, ends early or has bytes left over.
    static bool decode(WorldPacket& packet, Message& out) {
        out = Message();
        if (packet.getOpcode() != Op)
            return false;
        readPayload(packet, static_cast<Payload&>(out));
        if (packet.fullyRead())
            return true;
        out = Message();
        return false;
    }
};

// ---- payloads ---------------------------------------------------------------

struct EmptyPayload {
    template <class F> void fields(F&) {}
};

struct AuthRequest {
    std::string login;
    std::string password;
    template <class F> void fields(F& f) { f(login, password); }
};

struct ChatRequest {
    std::string text;
    template <class F> void fields(F& f) { f(text); }
};

// The two leading constants are sent as they are; their meaning is not fixed.
struct InviteRequest {
    uint32_t constant0 = 0;
    uint32_t constant1 = 1;
    uint32_t playerId = 0;
    template <class F> void fields(F& f) { f(constant0, constant1, playerId); }
};

struct InviteAllRequest {
    uint32_t constant0 = 0;
    template <class F> void fields(F& f) { f(constant0); }
};

struct AcceptRequest {
    uint32_t inviterId = 0;
    uint8_t flag = 0; // 1 accepts, 0 declines
    template <class F> void fields(F& f) { f(inviterId, flag); }
};

struct PingRequest {
    uint64_t sendTime = 0; // file time: tenths of a microsecond since 1601
    uint32_t latency = 0;  // the sender's last round trip, same unit
    template <class F> void fields(F& f) { f(sendTime, latency); }
};

struct PiecePosition {
    uint32_t index = 0;
    Vec2d position;
    template <class F> void fields(F& f) { f(index, position); }
};

// u32 count, then count x (u32 index, vec position).
struct ReadyRequest {
    std::vector<PiecePosition> pieces;
    template <class F> void fields(F& f) { f(pieces); }
    // Exactly five pieces, indices in range, finite positions. Which side they
    // belong to and where they stand is the server's check.
    bool valid() const;
};

struct KickRequest {
    uint32_t index = 0;
    Vec2d velocity;
    template <class F> void fields(F& f) { f(index, velocity); }
    // Index in range, finite vector no longer than the force indicator allows.
    bool valid() const;
};

struct CollisionPiece {
    uint32_t index = 0; // signed on the clients' side of the wire; same bytes
    Vec2d first;        // position just after the event
    Vec2d second;       // velocity just after the event
    template <class F> void fields(F& f) { f(index, first, second); }
};

// double time, i32 count, count x (index, vec, vec): the host's report and its
// relay to the clients share this layout.
struct CollisionPayload {
    double time = 0;
    std::vector<CollisionPiece> pieces;
    template <class F> void fields(F& f) { f(time, signedCount(pieces)); }
    // At most two pieces, indices in range, every number finite.
    bool valid() const;
};

struct GoalReport {
    uint32_t side = 0; // the side that scored
    template <class F> void fields(F& f) { f(side); }
    bool valid() const { return isSide(side); }
};

struct HostPieceUpdate {
    uint32_t index = 0;
    Vec2d position;
    Vec2d velocity;
    template <class F> void fields(F& f) { f(index, position, velocity); }
};

// u32 count, count x (u32 index, vec position, vec velocity).
struct HostUpdate {
    std::vector<HostPieceUpdate> pieces;
    template <class F> void fields(F& f) { f(pieces); }
    // One or two pieces, indices in range, finite vectors.
    bool valid() const;
};

struct AuthResponse {
    std::string name;
    uint32_t id = 0;
    std::array<uint32_t, 4> values{}; // games played, won, lost, drawn
    template <class F> void fields(F& f) { f(name, id, values); }
};

struct AuthRefusal {
    std::string reason;
    template <class F> void fields(F& f) { f(reason); }
};

struct ChatLine {
    std::string sender;
    std::string text;
    template <class F> void fields(F& f) { f(sender, text); }
};

struct PlayerEntry {
    uint32_t id = 0;
    std::string name;
    template <class F> void fields(F& f) { f(id, name); }
};

struct PlayersList {
    std::vector<PlayerEntry> players;
    template <class F> void fields(F& f) { f(players); }
};

struct PlayerId {
    uint32_t id = 0;
    template <class F> void fields(F& f) { f(id); }
};

struct Acceptance {
    uint32_t opponentId = 0;
    uint8_t flag = 1;
    uint8_t hostFlag = 0; // 1: this player hosts (side 1)
    template <class F> void fields(F& f) { f(opponentId, flag, hostFlag); }
};

struct Pong {
    uint32_t sendTimeLow = 0; // low 32 bits of the ping's send time
    template <class F> void fields(F& f) { f(sendTimeLow); }
};

// u64 start instant, u32 count, count x (u32 index, vec position).
struct StartInfo {
    uint64_t startMs = 0; // milliseconds since 1970-01-01 00:00 UTC
    std::vector<PiecePosition> pieces;
    template <class F> void fields(F& f) { f(startMs, pieces); }
    // At most one entry per piece, indices in range, finite positions.
    bool valid() const;
};

// A server lets kicks through up to its limit (500). One past any table's is
// a broken stream: played, it would give the match contacts without end.
constexpr double kFastestKick = 1e4;

struct Kick {
    double kickTime = 0; // match seconds
    uint32_t index = 0;
    Vec2d velocity;
    template <class F> void fields(F& f) { f(kickTime, index, velocity); }
    bool valid() const {
        return isFinite(kickTime) && isPieceIndex(index) &&
               std::hypot(velocity.x, velocity.y) <= kFastestKick;
    }
};

// Five single doubles per piece, x before y (not the vector layout).
struct PieceUpdate {
    uint32_t index = 0;
    double x = 0, y = 0, vx = 0, vy = 0, spin = 0;
    template <class F> void fields(F& f) { f(index, x, y, vx, vy, spin); }
};

struct PieceUpdates {
    std::vector<PieceUpdate> pieces;
    template <class F> void fields(F& f) { f(pieces); }
    // Indices in range, every number finite.
    bool valid() const;
};

// Optional payload: empty, or the side that scored and both scores. Written
// by hand: whether the fields are there is told by the bytes left.
struct GoalScore {
    bool present = false;
    uint32_t side = 0;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    void write(ByteBuffer& b) const;
    void read(ByteBuffer& b);
};

// Optional payload: empty, or both final scores; by hand like GoalScore.
struct EndScore {
    bool present = false;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    void write(ByteBuffer& b) const;
    void read(ByteBuffer& b);
};

// ---- extension payloads (docs/protocol.md) ----------------------------------

// Names and versions the server offers (SMSG_EXTENSIONS) or the client takes
// up (CMSG_EXTENSIONS).
constexpr uint32_t maxExtensions = 32;
constexpr size_t maxExtensionName = 32;
struct ExtensionEntry {
    std::string name;
    uint32_t version = 0;
    template <class F> void fields(F& f) { f(name, version); }
};
struct ExtensionList {
    std::vector<ExtensionEntry> extensions;
    template <class F> void fields(F& f) { f(extensions); }
    // At most 32 entries, names 1-32 bytes of a-z, 0-9 and '-', each once,
    // versions from 1.
    bool valid() const;
};

// "Every kick stamped before this match time has been sent to you."
struct MatchClock {
    double time = 0;
    template <class F> void fields(F& f) { f(time); }
    bool valid() const { return isFinite(time) && time >= 0; }
};

// Why a match ended, and which side won (0: a draw).
enum class EndReasonCode : uint32_t { timeUp = 1, capitulation = 2, left = 3, dropped = 4, shutdown = 5 };
struct EndReason {
    uint32_t reason = 0;
    uint32_t winner = 0;
    template <class F> void fields(F& f) { f(reason, winner); }
    bool valid() const { return reason >= 1 && reason <= 5 && winner <= 2; }
};

// "Run the match's model from now on": the score the server has counted, so
// that the new model tells only the goals after it.
struct ModelHandover {
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    template <class F> void fields(F& f) { f(hostScore, guestScore); }
    bool valid() const { return hostScore <= 1000000 && guestScore <= 1000000; }
};

// A resume token is this many random bytes.
constexpr size_t resumeTokenBytes = 32;
struct ResumeTokenInfo {
    std::string token;
    uint8_t matchFollows = 0; // 1: SMSG_MATCH_RESUME comes next
    template <class F> void fields(F& f) { f(token, matchFollows); }
    bool valid() const { return token.size() == resumeTokenBytes && matchFollows <= 1; }
};

struct ResumeRequest {
    std::string login;
    std::string token;
    template <class F> void fields(F& f) { f(login, token); }
};

// The opponent's line is gone; the match waits this long for it.
struct OpponentAway {
    uint32_t id = 0;
    double graceLeft = 0; // seconds
    template <class F> void fields(F& f) { f(id, graceLeft); }
    bool valid() const { return isFinite(graceLeft) && graceLeft >= 0; }
};

// What a returning player needs to rebuild its running match; the kicks
// follow in SMSG_MATCH_KICKS messages.
struct MatchResumeInfo {
    uint32_t opponentId = 0;
    // 0: side 2; 1: side 1 running the model; 2: side 1, the model runs on
    // the other player; 3: side 2 running the model.
    uint8_t hostFlag = 0;
    static bool sideOne(uint8_t flag) { return flag == 1 || flag == 2; }
    static bool runsModel(uint8_t flag) { return flag == 1 || flag == 3; }
    static uint8_t flagFor(bool sideOne, bool model) { return sideOne ? (model ? 1 : 2) : (model ? 3 : 0); }
    uint64_t startMs = 0;
    std::vector<PiecePosition> pieces;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    uint32_t kickCount = 0;
    template <class F> void fields(F& f) {
        f(opponentId, hostFlag, startMs, pieces, hostScore, guestScore, kickCount);
    }
    bool valid() const;
};

constexpr uint32_t maxKicksPerMessage = 512;
struct KickLog {
    std::vector<Kick> kicks;
    template <class F> void fields(F& f) { f(kicks); }
    bool valid() const;
};

// One running match as the lobby lists it (spectate extension).
constexpr uint32_t maxListedMatches = 256;
constexpr size_t maxWatchText = 200;
struct RunningMatch {
    uint32_t id = 0;
    uint32_t hostId = 0;
    std::string hostName;
    uint32_t guestId = 0;
    std::string guestName;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    double time = 0; // match seconds now
    uint32_t spectators = 0;
    template <class F> void fields(F& f) {
        f(id, hostId, hostName, guestId, guestName, hostScore, guestScore, time, spectators);
    }
};
struct RunningMatches {
    std::vector<RunningMatch> matches;
    template <class F> void fields(F& f) { f(matches); }
    bool valid() const;
};

struct WatchRequest {
    uint32_t matchId = 0;
    template <class F> void fields(F& f) { f(matchId); }
};

// The watched match from its start: who plays, its zero, the readied pieces,
// the spectator's delay and how many kicks follow at once (SMSG_WATCH_KICKS).
struct WatchStart {
    uint32_t matchId = 0;
    uint32_t hostId = 0;
    std::string hostName;
    uint32_t guestId = 0;
    std::string guestName;
    uint64_t startMs = 0;
    double delay = 0;
    std::vector<PiecePosition> pieces;
    uint32_t kickCount = 0;
    template <class F> void fields(F& f) {
        f(matchId, hostId, hostName, guestId, guestName, startMs, delay, pieces, kickCount);
    }
    bool valid() const;
};

// "Every kick stamped before this match time has been sent to you"; the
// score the server had counted by then.
struct WatchClock {
    double time = 0;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    template <class F> void fields(F& f) { f(time, hostScore, guestScore); }
    bool valid() const {
        return isFinite(time) && time >= 0 && hostScore <= 1000000 && guestScore <= 1000000;
    }
};

// Watching is over: the match ended (reason 1-5, at `time`, every kick sent),
// or it was refused or stopped (reason 0, `text` says why).
struct WatchEnd {
    uint32_t reason = 0;
    uint32_t winner = 0;
    uint32_t hostScore = 0;
    uint32_t guestScore = 0;
    double time = 0;
    std::string text;
    template <class F> void fields(F& f) { f(reason, winner, hostScore, guestScore, time, text); }
    bool valid() const;
};

// A piece of a match record file (records extension); total 0: none.
constexpr uint32_t maxRecordBytes = 8u << 20;
constexpr uint32_t maxRecordPart = 16u << 10;
struct RecordPart {
    uint32_t total = 0;
    uint32_t offset = 0;
    std::string bytes;
    template <class F> void fields(F& f) { f(total, offset, bytes); }
    bool valid() const;
};

// A cast the player asks for: the spell by its place in the spell file, the
// own piece that casts it and the piece it is cast on.
constexpr uint32_t maxSpells = 64;
struct CastRequest {
    uint32_t spell = 0;
    uint32_t caster = 0;
    uint32_t target = 0;
    template <class F> void fields(F& f) { f(spell, caster, target); }
    bool valid() const { return spell < maxSpells && isPieceIndex(caster) && isPieceIndex(target); }
};

// A cast the server stamped, with the caster's side and the spell's level
// (an index into the spell's levels).
struct Cast {
    double castTime = 0; // match seconds
    uint32_t side = 0;
    uint32_t spell = 0;
    uint32_t level = 0;
    uint32_t caster = 0;
    uint32_t target = 0;
    template <class F> void fields(F& f) { f(castTime, side, spell, level, caster, target); }
    bool valid() const {
        return isFinite(castTime) && castTime >= 0 && (side == 1 || side == 2) && spell < maxSpells &&
               level < maxSpells && isPieceIndex(caster) && isPieceIndex(target);
    }
};

// Why the server did not stamp a cast.
constexpr size_t maxRefusalText = 200;
struct CastRefusalNotice {
    uint32_t spell = 0;
    std::string reason;
    template <class F> void fields(F& f) { f(spell, reason); }
    bool valid() const { return reason.size() <= maxRefusalText; }
};

// A mine the player asks to lay at a point of the table.
struct MineRequest {
    Vec2d position;
    template <class F> void fields(F& f) { f(position); }
    bool valid() const { return isFinite(position); }
};

// A mine the server stamped: the layer's side, the level of the spell file's
// Mines (an index into its levels) and the point.
struct MineLaid {
    double mineTime = 0; // match seconds
    uint32_t side = 0;
    uint32_t level = 0;
    Vec2d position;
    template <class F> void fields(F& f) { f(mineTime, side, level, position); }
    bool valid() const {
        return isFinite(mineTime) && mineTime >= 0 && (side == 1 || side == 2) && level < maxSpells &&
               isFinite(position);
    }
};

// Both players' levels (1-10), which pick the level of each spell they cast.
constexpr uint32_t maxPlayerLevel = 10;
struct MatchMagic {
    uint32_t hostLevel = 1;
    uint32_t guestLevel = 1;
    template <class F> void fields(F& f) { f(hostLevel, guestLevel); }
    bool valid() const {
        return hostLevel >= 1 && hostLevel <= maxPlayerLevel && guestLevel >= 1 &&
               guestLevel <= maxPlayerLevel;
    }
};

// ---- ratings 1 --------------------------------------------------------------

// A player's Glicko-2 rating as the server keeps it.
struct PlayerRating {
    uint32_t id = 0;
    std::string name;
    double rating = 1500.0, deviation = 350.0, volatility = 0.06;
    template <class F> void fields(F& f) { f(id, name, rating, deviation, volatility); }
};
// Both players' ratings after a rated match (SMSG_MATCH_RATINGS): host first.
struct MatchRatings {
    std::vector<PlayerRating> players;
    template <class F> void fields(F& f) { f(players); }
    bool valid() const;
};

// Ratings of players in the lobby (SMSG_LOBBY_RATINGS), by id.
constexpr uint32_t maxLobbyRatings = 1024;
struct LobbyRating {
    uint32_t id = 0;
    double rating = 1500.0, deviation = 350.0;
    template <class F> void fields(F& f) { f(id, rating, deviation); }
};
struct LobbyRatings {
    std::vector<LobbyRating> players;
    template <class F> void fields(F& f) { f(players); }
    bool valid() const;
};

// Which page of the ranking (CMSG_RANKING, SMSG_RANKING).
enum class RankingWhich : uint32_t { top = 0, around = 1, after = 2, before = 3 };
constexpr uint32_t maxRankingPage = 100;
struct RankingRequest {
    uint32_t which = 0;
    double rating = 0; // the key of after / before
    uint32_t id = 0;
    uint32_t count = 0; // rows wanted: more than 100 gives 100, 0 none
    template <class F> void fields(F& f) { f(which, rating, id, count); }
    bool valid() const { return which <= 3 && isFinite(rating); }
};
struct RankingLine {
    uint32_t place = 0, id = 0;
    std::string name;
    double rating = 0, deviation = 0;
    uint32_t played = 0;
    template <class F> void fields(F& f) { f(place, id, name, rating, deviation, played); }
};
struct RankingAnswer {
    uint32_t which = 0;
    std::vector<RankingLine> rows;
    template <class F> void fields(F& f) { f(which, rows); }
    bool valid() const;
};

// A record the server keeps, by the file name a history line gives
// (CMSG_RECORD_OF): digits and '-' before ".zfr", so never a path.
constexpr size_t maxRecordName = 64;
bool validRecordName(const std::string& name);
struct RecordName {
    std::string name;
    template <class F> void fields(F& f) { f(name); }
    bool valid() const { return validRecordName(name); }
};

// The player's last matches, newest first (SMSG_HISTORY).
constexpr uint32_t maxHistoryLines = 50;
struct HistoryLine {
    uint64_t match = 0;
    uint32_t opponent = 0;
    std::string opponentName;
    uint32_t ownScore = 0, opponentScore = 0;
    uint8_t result = 0; // 0 lost, 1 drawn, 2 won
    uint8_t rated = 0;
    double ratingBefore = 0, ratingAfter = 0;
    uint64_t endedMs = 0;
    std::string record; // empty: the server keeps no record of it
    template <class F> void fields(F& f) {
        f(match, opponent, opponentName, ownScore, opponentScore, result, rated, ratingBefore, ratingAfter,
          endedMs, record);
    }
};
struct HistoryAnswer {
    std::vector<HistoryLine> matches;
    template <class F> void fields(F& f) { f(matches); }
    bool valid() const;
};

// The maps extension: a field and a formation by name and by the BLAKE2b-256
// hash of each file's bytes. Names are outside input and become file names:
// 1 to 32 letters, digits, '-' or '_', so never a path.
constexpr size_t maxMapName = 32;
constexpr size_t mapHashBytes = 32;
bool validMapName(const std::string& name);
struct MapChoice {
    std::string field;
    std::string fieldHash; // exactly mapHashBytes bytes
    std::string formation;
    std::string formationHash;
    template <class F> void fields(F& f) { f(field, fieldHash, formation, formationHash); }
    bool valid() const;
    bool operator==(const MapChoice& o) const {
        return field == o.field && fieldHash == o.fieldHash && formation == o.formation &&
               formationHash == o.formationHash;
    }
    bool operator!=(const MapChoice& o) const { return !(*this == o); }
};

// The server's answer to a choice: taken (1) or refused (0), and why.
struct MapAnswer {
    uint8_t accepted = 0;
    std::string text;
    template <class F> void fields(F& f) { f(accepted, text); }
    bool valid() const { return accepted <= 1 && text.size() <= maxRefusalText; }
};

// The field and formation of an invitation, right before its SMSG_INVITED.
struct InvitationMap {
    uint32_t inviterId = 0;
    MapChoice map;
    template <class F> void fields(F& f) { f(inviterId, map); }
    bool valid() const { return map.valid(); }
};

// Why a guest cannot take an invitation: its game lacks a file of the choice
// or has another file under that name.
enum class MapDeclineReason : uint32_t { noField = 1, otherField = 2, noFormation = 3, otherFormation = 4 };
struct MapDecline {
    uint32_t inviterId = 0;
    uint32_t reason = 0;
    template <class F> void fields(F& f) { f(inviterId, reason); }
    bool valid() const { return reason >= 1 && reason <= 4; }
};

// The rooms extension. A room's name is 1 to 32 printable ASCII bytes
// ("Room 2"); the server makes the names, a client only repeats one.
constexpr size_t maxRoomName = 32;
constexpr uint32_t maxRoomsListed = 256;
bool validRoomName(const std::string& name);
// The player's room and how many are online in all (SMSG_ROOM).
struct RoomInfo {
    std::string name;
    uint32_t online = 0;
    template <class F> void fields(F& f) { f(name, online); }
    bool valid() const { return validRoomName(name); }
};
struct RoomLine {
    std::string name;
    uint32_t players = 0, capacity = 0;
    template <class F> void fields(F& f) { f(name, players, capacity); }
};
// The rooms, lowest number first (SMSG_ROOMS).
struct RoomList {
    std::vector<RoomLine> rooms;
    template <class F> void fields(F& f) { f(rooms); }
    bool valid() const;
};
// A room asked for (CMSG_ROOM_CHANGE).
struct RoomName {
    std::string name;
    template <class F> void fields(F& f) { f(name); }
    bool valid() const { return validRoomName(name); }
};
// Why a room change was refused; the player stays where it was.
struct RoomRefusal {
    std::string name;
    std::string reason;
    template <class F> void fields(F& f) { f(name, reason); }
    bool valid() const { return name.size() <= maxRoomName && reason.size() <= maxRefusalText; }
};
// A player by login name (CMSG_INVITE_NAME).
struct PlayerName {
    std::string name;
    template <class F> void fields(F& f) { f(name); }
};
// A player of another room that the receiver deals with (an invitation, a
// match): who it is and where, since no players list names it.
struct PlayerElsewhere {
    uint32_t id = 0;
    std::string name;
    std::string room;
    template <class F> void fields(F& f) { f(id, name, room); }
    bool valid() const;
};

// The clock measured over the game's own connection (clock extension), as NTP
// does with four timestamps: the client's send time t1 (its own clock,
// echoed), the server's receive and send times t2 and t3 (seconds since 1970).
struct ClockProbe {
    double t1 = 0;
    template <class F> void fields(F& f) { f(t1); }
    bool valid() const { return std::isfinite(t1); }
};
struct ClockReading {
    double t1 = 0;
    double t2 = 0;
    double t3 = 0;
    template <class F> void fields(F& f) { f(t1, t2, t3); }
    bool valid() const { return std::isfinite(t1) && std::isfinite(t2) && std::isfinite(t3) && t2 <= t3; }
};

// Community extension: a player blocks (1) or unblocks (0) another by login name.
struct BlockRequest {
    std::string name;
    uint8_t block = 1;
    template <class F> void fields(F& f) { f(name, block); }
    bool valid() const { return block <= 1; }
};
// The player's blocked names (SMSG_BLOCKS), at most maxBlocks.
constexpr size_t maxBlocks = 100;
struct BlockList {
    std::vector<std::string> names;
    template <class F> void fields(F& f) { f(names); }
    bool valid() const;
};
// A report of a player by login name, with the reporter's reason (1-200 bytes).
constexpr size_t maxReportReason = 200;
struct ReportRequest {
    std::string name;
    std::string reason;
    template <class F> void fields(F& f) { f(name, reason); }
};
// A new password for the own account; the old one must be right.
struct PasswordChange {
    std::string oldPassword;
    std::string newPassword;
    template <class F> void fields(F& f) { f(oldPassword, newPassword); }
};
// The own account deleted, confirmed with its password.
struct AccountDeletion {
    std::string password;
    template <class F> void fields(F& f) { f(password); }
};
// The server's answer to a community request: which one (its opcode), done
// (1) or refused (0), and a line to show.
struct CommunityAnswer {
    uint32_t request = 0;
    uint8_t done = 0;
    std::string text;
    template <class F> void fields(F& f) { f(request, done, text); }
    bool valid() const { return done <= 1 && text.size() <= maxRefusalText; }
};

// ---- the messages -----------------------------------------------------------
// One type per row of the protocol table (net/protocol.h). Opcodes whose
// payload is unused (or that no one sends) carry none.
#define ZELVIK_MESSAGE_TYPE(op, type, payload) using type = Message<op, payload>;
ZELVIK_MESSAGES(ZELVIK_MESSAGE_TYPE)
#undef ZELVIK_MESSAGE_TYPE

// Decodes the payload with the decoder of the packet's opcode and drops the
// result: true when the payload is well formed on the wire. False for an
// unknown opcode. The packet's read position is left where decoding stopped.
bool isWellFormed(WorldPacket& packet);
// Whether the opcode's payload is empty by the table; false for unknown ones.
bool takesNoPayload(uint32_t opcode);

// The message type of an opcode: MessageFor<SMSG_CHAT> is SmsgChat.
template <uint32_t Op> struct MessageTypeOf;
#define ZELVIK_MESSAGE_TRAIT(op, type, payload)                                                              \
    template <> struct MessageTypeOf<op> { using type_t = type; };
ZELVIK_MESSAGES(ZELVIK_MESSAGE_TRAIT)
#undef ZELVIK_MESSAGE_TRAIT
template <uint32_t Op> using MessageFor = typename MessageTypeOf<Op>::type_t;
