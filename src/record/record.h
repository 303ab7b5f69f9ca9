// Match records (.zfr): what the server writes while a match runs, and the
// reader the replay tool uses. Layout in docs/records.md. No SDL, no sockets.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct World;

namespace record {

// Bumped whenever a network match played from the same start and kicks can
// come out different: a record of another version cannot be replayed.
// 2: the match turns the pieces with its own sin and cos, not the C library's.
constexpr uint32_t kPhysicsVersion = 2;
constexpr uint32_t kFormatVersion = 1;
constexpr char kMagic[8] = {'Z', 'F', 'R', 'E', 'C', 0, '\r', '\n'};
constexpr char kTrailerMagic[8] = {'Z', 'F', 'R', 'I', 'N', 'D', 'E', 'X'};
// A keyframe every this many seconds of match time.
constexpr double kKeyframeEvery = 5.0;
// No record is this big; a larger file is not read into memory.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr size_t kMaxEntryBytes = 1u << 20;
// No match lasts a day: a later time is damage, and replaying to it would
// take long.
constexpr double kMaxMatchSeconds = 86400.0;

enum EntryType : uint8_t { kick = 1, goal = 2, keyframe = 3, end = 4, index = 5, cast = 6, mine = 7 };

using Hash = std::array<uint8_t, 32>;

struct StartPiece {
    uint32_t index = 0;
    double x = 0.0, y = 0.0;
};

struct Header {
    uint32_t formatVersion = kFormatVersion;
    uint32_t physicsVersion = kPhysicsVersion;
    Hash formHash{};
    Hash arrangementHash{};
    uint64_t startMs = 0;
    double restitution = 1.0;
    std::string hostName, guestName;
    std::vector<StartPiece> pieces;
    // The field and formation names (empty: the default ones, as in records
    // written before the names were kept).
    std::string fieldName, formationName;
};

// One piece as a keyframe keeps it: enough to tell a state to the last bit.
struct PieceState {
    double x = 0, y = 0, vx = 0, vy = 0, spin = 0, angle = 0;
    double anchorTime = 0, anchorX = 0, anchorY = 0, anchorAngle = 0;
    int32_t group = 0;
};

struct Entry {
    EntryType type = kick;
    uint64_t offset = 0; // of its length field in the file
    double time = 0.0;
    // kick
    uint32_t piece = 0;
    double vx = 0.0, vy = 0.0;
    // cast: side, the spell, its level, the casting piece and the target (piece)
    uint32_t spell = 0, level = 0, caster = 0;
    // mine: side, the spell (the file's Mines), its level and the point
    double x = 0.0, y = 0.0;
    // goal and cast: side; goal and end: the score after it
    uint32_t side = 0;
    uint32_t hostScore = 0, guestScore = 0;
    // keyframe
    std::vector<PieceState> pieces;
    Hash hash{};
    // end: the wire's end reason code and the stored reason
    uint32_t reason = 0;
    std::string reasonText;
};

struct Record {
    Header header;
    std::vector<Entry> entries; // index entries left out
    bool ended = false;         // an end entry was read
    bool indexed = false;       // the index at the end was found and agrees
    // Set when the file stops inside an entry (a crash while writing): the
    // entries before it are whole and kept.
    bool truncated = false;
    // Where the header and the last whole entry (before any index) end.
    uint64_t wholeBytes = 0;
};

uint32_t crc32(const uint8_t* data, size_t n);
Hash hashBytes(const uint8_t* data, size_t n);
// False (hash untouched) when the file cannot be read.
bool hashFile(const std::string& path, Hash& out);
std::string hex(const Hash& h);

std::vector<PieceState> piecesOf(const World& w);
// The bytes a keyframe hashes.
std::vector<uint8_t> encodePieces(const std::vector<PieceState>& pieces);
Hash hashPieces(const std::vector<PieceState>& pieces);
// The largest coordinate difference; infinity when the counts differ.
double largestDifference(const std::vector<PieceState>& a, const std::vector<PieceState>& b);

// How a reader checks a keyframe against its hash: hashPieces (libsodium),
// or null to take keyframes unchecked where there is no libsodium (the
// WebAssembly match core plays records the server wrote and checked).
using PiecesHash = Hash (*)(const std::vector<PieceState>& pieces);

// Reads a whole record from memory. False with the reason for a file that is
// not a record, of an unknown format version, or corrupt; a file cut short
// inside an entry is read up to its last whole entry (truncated is set).
bool parse(const uint8_t* data, size_t n, Record& out, std::string& error, PiecesHash check = hashPieces);
bool readFile(const std::string& path, Record& out, std::string& error, PiecesHash check = hashPieces);

// Appends a record entry by entry, so that a crash leaves the file readable
// up to its last whole entry. Each entry goes to the file as it is written,
// or, batched, waits in memory for flush(): a server flushes at the end of
// each turn of its loop, one write for all the entries of the turn.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // While a writer has a record open it holds a lock on it, which its
    // process' end lets go: a record nobody holds and without an end is one
    // whose server died mid-match.
    bool open(const std::string& path, const Header& header, std::string& error);
    // Takes up such a record again (`read` is what parse found in it) to
    // write its end: a partial last entry is cut off. False with the reason
    // when the file cannot be written or another writer holds it.
    bool resume(const std::string& path, const Record& read, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    // Batched: entries wait for flush() (end and the destructor flush too).
    void setBatched(bool batched);
    bool pending() const { return !pending_.empty(); }
    // What waits goes to the file, in one write.
    void flush();
    void kick(double t, uint32_t piece, double vx, double vy);
    void cast(double t, uint32_t side, uint32_t spell, uint32_t level, uint32_t caster, uint32_t target);
    void mine(double t, uint32_t side, uint32_t spell, uint32_t level, double x, double y);
    void goal(double t, uint32_t side, uint32_t hostScore, uint32_t guestScore);
    void keyframe(double t, const std::vector<PieceState>& pieces);
    // The end, then the index of keyframes; the file is closed.
    void end(double t, uint32_t reason, const std::string& reasonText, uint32_t hostScore,
             uint32_t guestScore);
    // The index and the trailer alone, for a resumed record whose end is in.
    void closeWithIndex();
    const std::string& path() const { return path_; }

private:
    // An entry is made in place at the end of pending_: its type and size
    // first, then the payload, then finish() puts in the size and the check.
    size_t begin(EntryType type);
    void finish(size_t at);

    std::FILE* file_ = nullptr;
    bool batched_ = false;
    std::vector<uint8_t> pending_; // whole entries not yet in the file
    std::string path_;
    uint64_t offset_ = 0;
    std::vector<std::pair<double, uint64_t>> keyframes_;
};

} // namespace record
