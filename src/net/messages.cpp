/*
 * Checks the meaning of messages that decode() has already read off the wire: each valid() tests
 * counts, ranges, finite numbers and the character sets of names. The free helpers check map,
 * record and room names that outside input supplies. isWellFormed() and takesNoPayload() are built
 * from the ZELVIK_MESSAGES table, so each row there gets a decoder case and an empty-payload flag
 * without further edits here.
 */
#include "net/messages.h"

#include <type_traits>

namespace {
// An empty list passes, so each caller bounds the count itself: ReadyRequest needs exactly 5,
// while StartInfo, MatchResumeInfo and WatchStart allow up to 11.
bool validPositions(const std::vector<PiecePosition>& pieces) {
    for (const PiecePosition& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.position))
            return false;
    return true;
}
} // namespace

bool validMapName(const std::string& name) {
    // Only ASCII letters, digits, '-' and '_' pass, so '.', '/' and '\\' can never appear. A byte
    // above 127 falls outside every range whether char is signed or not.
    if (name.empty() || name.size() > maxMapName)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

bool MapChoice::valid() const {
    // Both hashes must be exactly 32 bytes; their content is not checked here.
    return validMapName(field) && validMapName(formation) && fieldHash.size() == mapHashBytes &&
           formationHash.size() == mapHashBytes;
}

bool ReadyRequest::valid() const {
    return pieces.size() == piecesPerSide && validPositions(pieces);
}

// The tolerance admits a length up to 500 * (1 + 1e-9), which is about 500.0000005.
bool KickRequest::valid() const {
    // A vector clamped to 500 in float arithmetic may come out a hair longer.
    return isPieceIndex(index) && isFinite(velocity) && velocity.length() <= maxKickLength * (1 + 1e-9);
}

bool CollisionPayload::valid() const {
    // A collision may list zero pieces, whereas HostUpdate below requires at least one.
    if (!isFinite(time) || pieces.size() > maxCollisionPieces)
        return false;
    for (const CollisionPiece& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.first) || !isFinite(p.second))
            return false;
    return true;
}

bool HostUpdate::valid() const {
    if (pieces.empty() || pieces.size() > maxCollisionPieces)
        return false;
    for (const HostPieceUpdate& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.position) || !isFinite(p.velocity))
            return false;
    return true;
}

bool StartInfo::valid() const {
    return pieces.size() <= pieceCount && validPositions(pieces);
}

bool PieceUpdates::valid() const {
    for (const PieceUpdate& p : pieces)
        if (!isPieceIndex(p.index) || !isFinite(p.x) || !isFinite(p.y) || !isFinite(p.vx) ||
            !isFinite(p.vy) || !isFinite(p.spin))
            return false;
    return true;
}

void GoalScore::write(ByteBuffer& b) const {
    // Nothing is written when present is false, so an empty payload and a three-field payload
    // share the opcode.
    if (present)
        b << side << hostScore << guestScore;
}
void GoalScore::read(ByteBuffer& b) {
    // Presence is judged by whether any byte is left, so what write() emits with present false
    // reads back as absent.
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
        // Each name is compared with every earlier entry, which at 32 entries means at most
        // 32*31/2 = 496 comparisons.
        for (size_t j = 0; j < i; ++j)
            if (extensions[j].name == e.name)
                return false;
    }
    return true;
}

bool MatchResumeInfo::valid() const {
    // Values 0-3 are exactly the four combinations that flagFor() produces.
    return hostFlag <= 3 && pieces.size() <= pieceCount && validPositions(pieces);
}

bool validRecordName(const std::string& name) {
    static const std::string suffix = ".zfr";
    // The name needs at least one character before ".zfr". For example, "12-34.zfr" passes, while
    // ".zfr" and "a.zfr" fail.
    if (name.size() <= suffix.size() || name.size() > maxRecordName ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // The loop scans only the part before the suffix. The cast to unsigned char keeps std::isdigit
    // defined for bytes above 127.
    for (std::size_t i = 0; i + suffix.size() < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '-')
            return false;
    return true;
}

// Each kick is held to kFastestKick (1e4), not to the 500 limit that KickRequest applies.
bool KickLog::valid() const {
    if (kicks.size() > maxKicksPerMessage)
        return false;
    for (const Kick& k : kicks)
        if (!k.valid())
            return false;
    return true;
}

namespace {
// An empty string passes here, so PlayerElsewhere and BlockList test empty() themselves.
bool shortName(const std::string& s) {
    return s.size() <= 64;
}
} // namespace

bool RunningMatches::valid() const {
    if (matches.size() > maxListedMatches)
        return false;
    for (const RunningMatch& m : matches)
        if (!isFinite(m.time) || m.time < 0 || !shortName(m.hostName) || !shortName(m.guestName))
            return false;
    return true;
}

bool WatchStart::valid() const {
    return shortName(hostName) && shortName(guestName) && isFinite(delay) && delay >= 0 && delay <= 3600 &&
           pieces.size() <= pieceCount && validPositions(pieces);
}

bool WatchEnd::valid() const {
    // Reason 0 marks a refused or stopped watch, so 0-5 pass here, while EndReason::valid()
    // accepts only 1-5.
    return reason <= 5 && winner <= 2 && isFinite(time) && time >= 0 && text.size() <= maxWatchText &&
           hostScore <= 1000000 && guestScore <= 1000000;
}

bool RecordPart::valid() const {
    // offset <= total is tested before total - offset so that the unsigned subtraction cannot
    // wrap. With total 100 and offset 90, at most 10 bytes fit, and only total 0 may arrive with
    // no bytes.
    return total <= maxRecordBytes && bytes.size() <= maxRecordPart && offset <= total &&
           bytes.size() <= total - offset && (total == 0 || !bytes.empty());
}

namespace {
// NaN fails the isFinite tests; both ranges include 0 and 10000.
bool soundRating(double rating, double deviation) {
    return isFinite(rating) && isFinite(deviation) && rating >= 0 && rating <= 10000 && deviation >= 0 &&
           deviation <= 10000;
}
} // namespace

bool MatchRatings::valid() const {
    if (players.size() != 2)
        return false;
    for (const PlayerRating& p : players)
        if (!soundRating(p.rating, p.deviation) || !isFinite(p.volatility) || p.volatility < 0 ||
            p.volatility > 10 || !shortName(p.name))
            return false;
    return true;
}

bool LobbyRatings::valid() const {
    if (players.empty() || players.size() > maxLobbyRatings)
        return false;
    for (const LobbyRating& p : players)
        if (!soundRating(p.rating, p.deviation))
            return false;
    return true;
}

bool RankingAnswer::valid() const {
    // An around page is the player's row with up to ten on each side.
    if (which > 3 || rows.size() > maxRankingPage)
        return false;
    // Places must rise by exactly one from row to row, for example 41, 42, 43, with the first row
    // anywhere from 1. An empty page passes.
    for (size_t i = 0; i < rows.size(); ++i) {
        const RankingLine& r = rows[i];
        if (!soundRating(r.rating, r.deviation) || !shortName(r.name) || r.place == 0)
            return false;
        if (i > 0 && r.place != rows[i - 1].place + 1)
            return false;
    }
    return true;
}

bool HistoryAnswer::valid() const {
    if (matches.size() > maxHistoryLines)
        return false;
    // Ratings are checked only when rated is 1, with deviation passed as 0. An unrated line may
    // carry any rating numbers.
    for (const HistoryLine& h : matches)
        if (!shortName(h.opponentName) || h.result > 2 || h.rated > 1 || h.record.size() > 128 ||
            (h.rated && (!soundRating(h.ratingBefore, 0) || !soundRating(h.ratingAfter, 0))))
            return false;
    return true;
}

bool validRoomName(const std::string& name) {
    if (name.empty() || name.size() > maxRoomName)
        return false;
    // Only bytes 0x20-0x7e pass; with a signed char, bytes above 127 are negative and fail the
    // first test.
    for (char c : name)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

bool RoomList::valid() const {
    if (rooms.size() > maxRoomsListed)
        return false;
    for (const RoomLine& r : rooms)
        if (!validRoomName(r.name) || r.players > r.capacity)
            return false;
    return true;
}

bool PlayerElsewhere::valid() const {
    // Besides the name checks, id 0 is refused.
    return id != 0 && !name.empty() && shortName(name) && validRoomName(room);
}

bool isWellFormed(WorldPacket& packet) {
    switch (packet.getOpcode()) {
// Each table row becomes a case that decodes into a throwaway message. Decoding moves the packet's
// read position.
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
    // The array has one flag per table row in table order, indexed by opcodeRow(); a negative row
    // gives false.
    const int row = opcodeRow(opcode);
    return row >= 0 && empty[row];
}

bool BlockList::valid() const {
    if (names.size() > maxBlocks)
        return false;
    for (const std::string& n : names)
        if (n.empty() || !shortName(n))
            return false;
    return true;
}
