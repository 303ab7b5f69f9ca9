#include "net/messages.h"

#include <type_traits>

namespace {
// Wire sizes of one list entry, for the count check before any storage is taken.
constexpr size_t piecePositionBytes = 4 + 16;
constexpr size_t collisionPieceBytes = 4 + 16 + 16;
constexpr size_t hostPieceBytes = 4 + 16 + 16;
constexpr size_t pieceUpdateBytes = 4 + 5 * 8;
constexpr size_t playerEntryMinBytes = 4 + 4; // id and an empty name

void writePositions(ByteBuffer& b, const std::vector<PiecePosition>& pieces) {
    b << static_cast<uint32_t>(pieces.size());
    for (const PiecePosition& p : pieces)
        b << p.index << p.position;
}

void readPositions(ByteBuffer& b, std::vector<PiecePosition>& pieces) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, piecePositionBytes))
        return;
    pieces.resize(n);
    for (PiecePosition& p : pieces)
        b >> p.index >> p.position;
}

constexpr size_t extensionEntryMinBytes = 4 + 4; // an empty name and the version
constexpr size_t kickBytes = 8 + 4 + 16;

bool validPositions(const std::vector<PiecePosition>& pieces) {
    for (const PiecePosition& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.position))
            return false;
    return true;
}
} // namespace

bool validMapName(const std::string& name) {
    if (name.empty() || name.size() > maxMapName)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

void MapChoice::write(ByteBuffer& b) const {
    b << field << fieldHash << formation << formationHash;
}
void MapChoice::read(ByteBuffer& b) {
    b >> field >> fieldHash >> formation >> formationHash;
}
bool MapChoice::valid() const {
    return validMapName(field) && validMapName(formation) && fieldHash.size() == mapHashBytes &&
           formationHash.size() == mapHashBytes;
}

void MapAnswer::write(ByteBuffer& b) const {
    b << accepted << text;
}
void MapAnswer::read(ByteBuffer& b) {
    b >> accepted >> text;
}

void InvitationMap::write(ByteBuffer& b) const {
    b << inviterId;
    map.write(b);
}
void InvitationMap::read(ByteBuffer& b) {
    b >> inviterId;
    map.read(b);
}

void MapDecline::write(ByteBuffer& b) const {
    b << inviterId << reason;
}
void MapDecline::read(ByteBuffer& b) {
    b >> inviterId >> reason;
}

void AuthRequest::write(ByteBuffer& b) const {
    b << login << password;
}
void AuthRequest::read(ByteBuffer& b) {
    b >> login >> password;
}

void ChatRequest::write(ByteBuffer& b) const {
    b << text;
}
void ChatRequest::read(ByteBuffer& b) {
    b >> text;
}

void InviteRequest::write(ByteBuffer& b) const {
    b << constant0 << constant1 << playerId;
}
void InviteRequest::read(ByteBuffer& b) {
    b >> constant0 >> constant1 >> playerId;
}

void InviteAllRequest::write(ByteBuffer& b) const {
    b << constant0;
}
void InviteAllRequest::read(ByteBuffer& b) {
    b >> constant0;
}

void AcceptRequest::write(ByteBuffer& b) const {
    b << inviterId << flag;
}
void AcceptRequest::read(ByteBuffer& b) {
    b >> inviterId >> flag;
}

void PingRequest::write(ByteBuffer& b) const {
    b << sendTime << latency;
}
void PingRequest::read(ByteBuffer& b) {
    b >> sendTime >> latency;
}

void ReadyRequest::write(ByteBuffer& b) const {
    writePositions(b, pieces);
}
void ReadyRequest::read(ByteBuffer& b) {
    readPositions(b, pieces);
}
bool ReadyRequest::valid() const {
    return pieces.size() == piecesPerSide && validPositions(pieces);
}

void KickRequest::write(ByteBuffer& b) const {
    b << index << velocity;
}
void KickRequest::read(ByteBuffer& b) {
    b >> index >> velocity;
}
bool KickRequest::valid() const {
    // A vector clamped to 500 in float arithmetic may come out a hair longer.
    return isPieceIndex(index) && isFinite(velocity) && velocity.length() <= maxKickLength * (1 + 1e-9);
}

void CollisionPayload::write(ByteBuffer& b) const {
    b << time << static_cast<int32_t>(pieces.size());
    for (const CollisionPiece& p : pieces)
        b << p.index << p.first << p.second;
}
void CollisionPayload::read(ByteBuffer& b) {
    b >> time;
    int32_t n = b.read<int32_t>();
    // A negative count reads as more than 2^31 entries and cannot fit.
    if (!b.fits(static_cast<uint32_t>(n), collisionPieceBytes))
        return;
    pieces.resize(static_cast<uint32_t>(n));
    for (CollisionPiece& p : pieces)
        b >> p.index >> p.first >> p.second;
}
bool CollisionPayload::valid() const {
    if (!isFinite(time) || pieces.size() > maxCollisionPieces)
        return false;
    for (const CollisionPiece& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.first) || !isFinite(p.second))
            return false;
    return true;
}

void GoalReport::write(ByteBuffer& b) const {
    b << side;
}
void GoalReport::read(ByteBuffer& b) {
    b >> side;
}

void HostUpdate::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(pieces.size());
    for (const HostPieceUpdate& p : pieces)
        b << p.index << p.position << p.velocity;
}
void HostUpdate::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, hostPieceBytes))
        return;
    pieces.resize(n);
    for (HostPieceUpdate& p : pieces)
        b >> p.index >> p.position >> p.velocity;
}
bool HostUpdate::valid() const {
    if (pieces.empty() || pieces.size() > maxCollisionPieces)
        return false;
    for (const HostPieceUpdate& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.position) || !isFinite(p.velocity))
            return false;
    return true;
}

void AuthResponse::write(ByteBuffer& b) const {
    b << name << id;
    for (uint32_t v : values)
        b << v;
}
void AuthResponse::read(ByteBuffer& b) {
    b >> name >> id;
    for (uint32_t& v : values)
        b >> v;
}

void AuthRefusal::write(ByteBuffer& b) const {
    b << reason;
}
void AuthRefusal::read(ByteBuffer& b) {
    b >> reason;
}

void ChatLine::write(ByteBuffer& b) const {
    b << sender << text;
}
void ChatLine::read(ByteBuffer& b) {
    b >> sender >> text;
}

void PlayerEntry::write(ByteBuffer& b) const {
    b << id << name;
}
void PlayerEntry::read(ByteBuffer& b) {
    b >> id >> name;
}

void PlayersList::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(players.size());
    for (const PlayerEntry& p : players)
        p.write(b);
}
void PlayersList::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, playerEntryMinBytes))
        return;
    players.reserve(n);
    for (uint32_t i = 0; i < n && !b.failed(); ++i) {
        players.emplace_back();
        players.back().read(b);
    }
}

void PlayerId::write(ByteBuffer& b) const {
    b << id;
}
void PlayerId::read(ByteBuffer& b) {
    b >> id;
}

void Acceptance::write(ByteBuffer& b) const {
    b << opponentId << flag << hostFlag;
}
void Acceptance::read(ByteBuffer& b) {
    b >> opponentId >> flag >> hostFlag;
}

void Pong::write(ByteBuffer& b) const {
    b << sendTimeLow;
}
void Pong::read(ByteBuffer& b) {
    b >> sendTimeLow;
}

void StartInfo::write(ByteBuffer& b) const {
    b << startMs;
    writePositions(b, pieces);
}
void StartInfo::read(ByteBuffer& b) {
    b >> startMs;
    readPositions(b, pieces);
}
bool StartInfo::valid() const {
    return pieces.size() <= pieceCount && validPositions(pieces);
}

void Kick::write(ByteBuffer& b) const {
    b << kickTime << index << velocity;
}
void Kick::read(ByteBuffer& b) {
    b >> kickTime >> index >> velocity;
}

void PieceUpdates::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(pieces.size());
    for (const PieceUpdate& p : pieces)
        b << p.index << p.x << p.y << p.vx << p.vy << p.spin;
}
void PieceUpdates::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, pieceUpdateBytes))
        return;
    pieces.resize(n);
    for (PieceUpdate& p : pieces)
        b >> p.index >> p.x >> p.y >> p.vx >> p.vy >> p.spin;
}
bool PieceUpdates::valid() const {
    for (const PieceUpdate& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.x) || !isFinite(p.y) || !isFinite(p.vx) ||
            !isFinite(p.vy) || !isFinite(p.spin))
            return false;
    return true;
}

void GoalScore::write(ByteBuffer& b) const {
    if (present)
        b << side << hostScore << guestScore;
}
void GoalScore::read(ByteBuffer& b) {
    present = b.remaining() > 0;
    if (present)
        b >> side >> hostScore >> guestScore;
}

void EndScore::write(ByteBuffer& b) const {
    if (present)
        b << hostScore << guestScore;
}
void EndScore::read(ByteBuffer& b) {
    present = b.remaining() > 0;
    if (present)
        b >> hostScore >> guestScore;
}

void ExtensionList::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(extensions.size());
    for (const ExtensionEntry& e : extensions)
        b << e.name << e.version;
}
void ExtensionList::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, extensionEntryMinBytes))
        return;
    extensions.reserve(n);
    for (uint32_t i = 0; i < n && !b.failed(); ++i) {
        extensions.emplace_back();
        b >> extensions.back().name >> extensions.back().version;
    }
}
bool ExtensionList::valid() const {
    if (extensions.size() > maxExtensions)
        return false;
    for (size_t i = 0; i < extensions.size(); ++i) {
        const ExtensionEntry& e = extensions[i];
        if (e.name.empty() || e.name.size() > maxExtensionName || e.version == 0)
            return false;
        for (char c : e.name)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        for (size_t j = 0; j < i; ++j)
            if (extensions[j].name == e.name)
                return false;
    }
    return true;
}

void MatchClock::write(ByteBuffer& b) const {
    b << time;
}
void MatchClock::read(ByteBuffer& b) {
    b >> time;
}

void EndReason::write(ByteBuffer& b) const {
    b << reason << winner;
}
void EndReason::read(ByteBuffer& b) {
    b >> reason >> winner;
}

void ResumeTokenInfo::write(ByteBuffer& b) const {
    b << token << matchFollows;
}
void ResumeTokenInfo::read(ByteBuffer& b) {
    b >> token >> matchFollows;
}

void ResumeRequest::write(ByteBuffer& b) const {
    b << login << token;
}
void ResumeRequest::read(ByteBuffer& b) {
    b >> login >> token;
}

void OpponentAway::write(ByteBuffer& b) const {
    b << id << graceLeft;
}
void OpponentAway::read(ByteBuffer& b) {
    b >> id >> graceLeft;
}

void MatchResumeInfo::write(ByteBuffer& b) const {
    b << opponentId << hostFlag << startMs;
    writePositions(b, pieces);
    b << hostScore << guestScore << kickCount;
}
void MatchResumeInfo::read(ByteBuffer& b) {
    b >> opponentId >> hostFlag >> startMs;
    readPositions(b, pieces);
    b >> hostScore >> guestScore >> kickCount;
}
bool MatchResumeInfo::valid() const {
    return hostFlag <= 3 && pieces.size() <= pieceCount && validPositions(pieces);
}

void ModelHandover::write(ByteBuffer& b) const {
    b << hostScore << guestScore;
}
void ModelHandover::read(ByteBuffer& b) {
    b >> hostScore >> guestScore;
}

void CastRequest::write(ByteBuffer& b) const {
    b << spell << caster << target;
}
void CastRequest::read(ByteBuffer& b) {
    b >> spell >> caster >> target;
}

void Cast::write(ByteBuffer& b) const {
    b << castTime << side << spell << level << caster << target;
}
void Cast::read(ByteBuffer& b) {
    b >> castTime >> side >> spell >> level >> caster >> target;
}

void CastRefusalNotice::write(ByteBuffer& b) const {
    b << spell << reason;
}
void CastRefusalNotice::read(ByteBuffer& b) {
    b >> spell >> reason;
}

bool validRecordName(const std::string& name) {
    static const std::string suffix = ".zfr";
    if (name.size() <= suffix.size() || name.size() > maxRecordName ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = 0; i + suffix.size() < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '-')
            return false;
    return true;
}

void RecordName::write(ByteBuffer& b) const {
    b << name;
}
void RecordName::read(ByteBuffer& b) {
    b >> name;
}

void MineRequest::write(ByteBuffer& b) const {
    b << position;
}
void MineRequest::read(ByteBuffer& b) {
    b >> position;
}

void MineLaid::write(ByteBuffer& b) const {
    b << mineTime << side << level << position;
}
void MineLaid::read(ByteBuffer& b) {
    b >> mineTime >> side >> level >> position;
}

void MatchMagic::write(ByteBuffer& b) const {
    b << hostLevel << guestLevel;
}
void MatchMagic::read(ByteBuffer& b) {
    b >> hostLevel >> guestLevel;
}

void KickLog::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(kicks.size());
    for (const Kick& k : kicks)
        k.write(b);
}
void KickLog::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, kickBytes))
        return;
    kicks.resize(n);
    for (Kick& k : kicks)
        k.read(b);
}
bool KickLog::valid() const {
    if (kicks.size() > maxKicksPerMessage)
        return false;
    for (const Kick& k : kicks)
        if (!k.valid())
            return false;
    return true;
}

namespace {
constexpr size_t runningMatchMinBytes = 4 + 4 + 4 + 4 + 4 + 4 + 4 + 8 + 4;
bool shortName(const std::string& s) {
    return s.size() <= 64;
}
} // namespace

void RunningMatches::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(matches.size());
    for (const RunningMatch& m : matches)
        b << m.id << m.hostId << m.hostName << m.guestId << m.guestName << m.hostScore << m.guestScore
          << m.time << m.spectators;
}
void RunningMatches::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, runningMatchMinBytes))
        return;
    matches.resize(n);
    for (RunningMatch& m : matches) {
        if (b.failed())
            break;
        b >> m.id >> m.hostId >> m.hostName >> m.guestId >> m.guestName >> m.hostScore >> m.guestScore >>
            m.time >> m.spectators;
    }
}
bool RunningMatches::valid() const {
    if (matches.size() > maxListedMatches)
        return false;
    for (const RunningMatch& m : matches)
        if (!isFinite(m.time) || m.time < 0 || !shortName(m.hostName) || !shortName(m.guestName))
            return false;
    return true;
}

void ClockProbe::write(ByteBuffer& b) const {
    b << t1;
}
void ClockProbe::read(ByteBuffer& b) {
    b >> t1;
}

void ClockReading::write(ByteBuffer& b) const {
    b << t1 << t2 << t3;
}
void ClockReading::read(ByteBuffer& b) {
    b >> t1 >> t2 >> t3;
}

void WatchRequest::write(ByteBuffer& b) const {
    b << matchId;
}
void WatchRequest::read(ByteBuffer& b) {
    b >> matchId;
}

void WatchStart::write(ByteBuffer& b) const {
    b << matchId << hostId << hostName << guestId << guestName << startMs << delay;
    writePositions(b, pieces);
    b << kickCount;
}
void WatchStart::read(ByteBuffer& b) {
    b >> matchId >> hostId >> hostName >> guestId >> guestName >> startMs >> delay;
    readPositions(b, pieces);
    b >> kickCount;
}
bool WatchStart::valid() const {
    return shortName(hostName) && shortName(guestName) && isFinite(delay) && delay >= 0 && delay <= 3600 &&
           pieces.size() <= pieceCount && validPositions(pieces);
}

void WatchClock::write(ByteBuffer& b) const {
    b << time << hostScore << guestScore;
}
void WatchClock::read(ByteBuffer& b) {
    b >> time >> hostScore >> guestScore;
}

void WatchEnd::write(ByteBuffer& b) const {
    b << reason << winner << hostScore << guestScore << time << text;
}
void WatchEnd::read(ByteBuffer& b) {
    b >> reason >> winner >> hostScore >> guestScore >> time >> text;
}
bool WatchEnd::valid() const {
    return reason <= 5 && winner <= 2 && isFinite(time) && time >= 0 && text.size() <= maxWatchText &&
           hostScore <= 1000000 && guestScore <= 1000000;
}

void RecordPart::write(ByteBuffer& b) const {
    b << total << offset << bytes;
}
void RecordPart::read(ByteBuffer& b) {
    b >> total >> offset >> bytes;
}
bool RecordPart::valid() const {
    return total <= maxRecordBytes && bytes.size() <= maxRecordPart && offset <= total &&
           bytes.size() <= total - offset && (total == 0 || !bytes.empty());
}

namespace {
bool soundRating(double rating, double deviation) {
    return isFinite(rating) && isFinite(deviation) && rating >= 0 && rating <= 10000 && deviation >= 0 &&
           deviation <= 10000;
}
constexpr size_t playerRatingMinBytes = 4 + 4 + 8 + 8 + 8;
constexpr size_t lobbyRatingBytes = 4 + 8 + 8;
constexpr size_t rankingLineMinBytes = 4 + 4 + 4 + 8 + 8 + 4;
constexpr size_t historyLineMinBytes = 8 + 4 + 4 + 4 + 4 + 1 + 1 + 8 + 8 + 8 + 4;
} // namespace

void MatchRatings::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(players.size());
    for (const PlayerRating& p : players)
        b << p.id << p.name << p.rating << p.deviation << p.volatility;
}
void MatchRatings::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, playerRatingMinBytes))
        return;
    players.resize(n);
    for (PlayerRating& p : players) {
        if (b.failed())
            break;
        b >> p.id >> p.name >> p.rating >> p.deviation >> p.volatility;
    }
}
bool MatchRatings::valid() const {
    if (players.size() != 2)
        return false;
    for (const PlayerRating& p : players)
        if (!soundRating(p.rating, p.deviation) || !isFinite(p.volatility) || p.volatility < 0 ||
            p.volatility > 10 || !shortName(p.name))
            return false;
    return true;
}

void LobbyRatings::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(players.size());
    for (const LobbyRating& p : players)
        b << p.id << p.rating << p.deviation;
}
void LobbyRatings::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, lobbyRatingBytes))
        return;
    players.resize(n);
    for (LobbyRating& p : players) {
        if (b.failed())
            break;
        b >> p.id >> p.rating >> p.deviation;
    }
}
bool LobbyRatings::valid() const {
    if (players.empty() || players.size() > maxLobbyRatings)
        return false;
    for (const LobbyRating& p : players)
        if (!soundRating(p.rating, p.deviation))
            return false;
    return true;
}

void RankingRequest::write(ByteBuffer& b) const {
    b << which << rating << id << count;
}
void RankingRequest::read(ByteBuffer& b) {
    b >> which >> rating >> id >> count;
}

void RankingAnswer::write(ByteBuffer& b) const {
    b << which << static_cast<uint32_t>(rows.size());
    for (const RankingLine& r : rows)
        b << r.place << r.id << r.name << r.rating << r.deviation << r.played;
}
void RankingAnswer::read(ByteBuffer& b) {
    b >> which;
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, rankingLineMinBytes))
        return;
    rows.resize(n);
    for (RankingLine& r : rows) {
        if (b.failed())
            break;
        b >> r.place >> r.id >> r.name >> r.rating >> r.deviation >> r.played;
    }
}
bool RankingAnswer::valid() const {
    // An around page is the player's row with up to ten on each side.
    if (which > 3 || rows.size() > maxRankingPage)
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RankingLine& r = rows[i];
        if (!soundRating(r.rating, r.deviation) || !shortName(r.name) || r.place == 0)
            return false;
        if (i > 0 && r.place != rows[i - 1].place + 1)
            return false;
    }
    return true;
}

void HistoryAnswer::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(matches.size());
    for (const HistoryLine& h : matches)
        b << h.match << h.opponent << h.opponentName << h.ownScore << h.opponentScore << h.result << h.rated
          << h.ratingBefore << h.ratingAfter << h.endedMs << h.record;
}
void HistoryAnswer::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, historyLineMinBytes))
        return;
    matches.resize(n);
    for (HistoryLine& h : matches) {
        if (b.failed())
            break;
        b >> h.match >> h.opponent >> h.opponentName >> h.ownScore >> h.opponentScore >> h.result >>
            h.rated >> h.ratingBefore >> h.ratingAfter >> h.endedMs >> h.record;
    }
}
bool HistoryAnswer::valid() const {
    if (matches.size() > maxHistoryLines)
        return false;
    for (const HistoryLine& h : matches)
        if (!shortName(h.opponentName) || h.result > 2 || h.rated > 1 || h.record.size() > 128 ||
            (h.rated && (!soundRating(h.ratingBefore, 0) || !soundRating(h.ratingAfter, 0))))
            return false;
    return true;
}

bool validRoomName(const std::string& name) {
    if (name.empty() || name.size() > maxRoomName)
        return false;
    for (char c : name)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

void RoomInfo::write(ByteBuffer& b) const {
    b << name << online;
}
void RoomInfo::read(ByteBuffer& b) {
    b >> name >> online;
}

constexpr size_t roomLineMinBytes = 4 + 4 + 4; // an empty name, players and capacity
void RoomList::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(rooms.size());
    for (const RoomLine& r : rooms)
        b << r.name << r.players << r.capacity;
}
void RoomList::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, roomLineMinBytes))
        return;
    rooms.resize(n);
    for (RoomLine& r : rooms) {
        if (b.failed())
            break;
        b >> r.name >> r.players >> r.capacity;
    }
}
bool RoomList::valid() const {
    if (rooms.size() > maxRoomsListed)
        return false;
    for (const RoomLine& r : rooms)
        if (!validRoomName(r.name) || r.players > r.capacity)
            return false;
    return true;
}

void RoomName::write(ByteBuffer& b) const {
    b << name;
}
void RoomName::read(ByteBuffer& b) {
    b >> name;
}

void RoomRefusal::write(ByteBuffer& b) const {
    b << name << reason;
}
void RoomRefusal::read(ByteBuffer& b) {
    b >> name >> reason;
}

void PlayerName::write(ByteBuffer& b) const {
    b << name;
}
void PlayerName::read(ByteBuffer& b) {
    b >> name;
}

void PlayerElsewhere::write(ByteBuffer& b) const {
    b << id << name << room;
}
void PlayerElsewhere::read(ByteBuffer& b) {
    b >> id >> name >> room;
}
bool PlayerElsewhere::valid() const {
    return id != 0 && !name.empty() && shortName(name) && validRoomName(room);
}

bool isWellFormed(WorldPacket& packet) {
    switch (packet.getOpcode()) {
#define ZELVIK_MESSAGE_CASE(op, type, payload)                                                               \
    case op: {                                                                                               \
        type m;                                                                                              \
        return type::decode(packet, m);                                                                      \
    }
        ZELVIK_MESSAGES(ZELVIK_MESSAGE_CASE)
#undef ZELVIK_MESSAGE_CASE
    default:
        return false;
    }
}

bool takesNoPayload(uint32_t opcode) {
    static constexpr bool empty[] = {
#define ZELVIK_EMPTY_ROW(op, type, payload) std::is_same<payload, EmptyPayload>::value,
        ZELVIK_MESSAGES(ZELVIK_EMPTY_ROW)
#undef ZELVIK_EMPTY_ROW
    };
    const int row = opcodeRow(opcode);
    return row >= 0 && empty[row];
}

void BlockRequest::write(ByteBuffer& b) const {
    b << name << block;
}
void BlockRequest::read(ByteBuffer& b) {
    b >> name >> block;
}

void BlockList::write(ByteBuffer& b) const {
    b << static_cast<uint32_t>(names.size());
    for (const std::string& n : names)
        b << n;
}
void BlockList::read(ByteBuffer& b) {
    uint32_t n = b.read<uint32_t>();
    if (!b.fits(n, 4))
        return;
    names.resize(n);
    for (std::string& name : names) {
        if (b.failed())
            break;
        b >> name;
    }
}
bool BlockList::valid() const {
    if (names.size() > maxBlocks)
        return false;
    for (const std::string& n : names)
        if (n.empty() || !shortName(n))
            return false;
    return true;
}

void ReportRequest::write(ByteBuffer& b) const {
    b << name << reason;
}
void ReportRequest::read(ByteBuffer& b) {
    b >> name >> reason;
}

void PasswordChange::write(ByteBuffer& b) const {
    b << oldPassword << newPassword;
}
void PasswordChange::read(ByteBuffer& b) {
    b >> oldPassword >> newPassword;
}

void CommunityAnswer::write(ByteBuffer& b) const {
    b << request << done << text;
}
void CommunityAnswer::read(ByteBuffer& b) {
    b >> request >> done >> text;
}

void AccountDeletion::write(ByteBuffer& b) const {
    b << password;
}
void AccountDeletion::read(ByteBuffer& b) {
    b >> password;
}
