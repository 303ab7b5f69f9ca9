/*
 * Writes a match record as a file: a header carrying its own size and CRC, then entries. Each
 * entry is framed as a four-byte little-endian size, a type byte, the payload and a CRC over the
 * type byte and payload. Entries collect in pending_ and reach the file at once unless batching is
 * on; then flush, setBatched(false), closing or the destructor write them. offset_ tracks where
 * the next entry starts so keyframes can be indexed, and end or closeWithIndex append an index
 * entry and a trailer, then close. resume reopens a record cut back to its last whole entry.
 */
#include "record/record.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

#include "record/bytes.h"

namespace record {

namespace {

bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

} // namespace

Writer::~Writer() {
    if (file_) {
        flush();
        std::fclose(file_);
    }
}

void Writer::setBatched(bool batched) {
    batched_ = batched;
    if (!batched_)
        flush();
}

void Writer::flush() {
    if (!file_ || pending_.empty())
        return;
    std::fwrite(pending_.data(), 1, pending_.size(), file_);
    std::fflush(file_);
    pending_.clear();
}

bool Writer::open(const std::string& path, const Header& h, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return fail(error, "cannot create " + path + ": " + std::strerror(errno));
    // Only a lost lock would matter, and the file is new: the result is not needed.
    (void)flock(fileno(file_), LOCK_EX | LOCK_NB);
    path_ = path;
    Out o;
    o.bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
    o.u32(kFormatVersion);
    o.u32(0); // header size, filled in below
    o.u32(h.physicsVersion);
    o.bytes(h.formHash.data(), h.formHash.size());
    o.bytes(h.arrangementHash.data(), h.arrangementHash.size());
    o.u64(h.startMs);
    o.f64(h.restitution);
    o.str(h.hostName);
    o.str(h.guestName);
    o.u32(static_cast<uint32_t>(h.pieces.size()));
    for (const StartPiece& p : h.pieces) {
        o.u32(p.index);
        o.f64(p.x);
        o.f64(p.y);
    }
    o.str(h.fieldName);
    o.str(h.formationName);
    // The size counts every header byte including the CRC still to come, hence the + 4; it is
    // patched little-endian into the placeholder at byte 12.
    uint32_t size = static_cast<uint32_t>(o.b.size() + 4);
    for (int i = 0; i < 4; ++i)
        o.b[12 + static_cast<size_t>(i)] = uint8_t(size >> (8 * i));
    o.u32(crc32(o.b.data(), o.b.size()));
    bool ok = std::fwrite(o.b.data(), 1, o.b.size(), file_) == o.b.size() && std::fflush(file_) == 0;
    // The first entry starts right after the header.
    offset_ = o.b.size();
    if (!ok) {
        std::fclose(file_);
        file_ = nullptr;
        return fail(error, "cannot write " + path);
    }
    return true;
}

bool Writer::resume(const std::string& path, const Record& read, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    // A lock already held means another writer has the file; the non-blocking request fails
    // instead of waiting for it.
    if (flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        std::fclose(f);
        return fail(error, path + " is being written");
    }
    // Bytes past read.wholeBytes, such as a partly written entry, are cut off, and writing
    // continues from that point.
    if (ftruncate(fileno(f), static_cast<off_t>(read.wholeBytes)) != 0 ||
        std::fseek(f, static_cast<long>(read.wholeBytes), SEEK_SET) != 0) {
        std::fclose(f);
        return fail(error, "cannot cut " + path + ": " + std::strerror(errno));
    }
    file_ = f;
    path_ = path;
    offset_ = read.wholeBytes;
    keyframes_.clear();
    // Keyframe offsets are rebuilt from the entries read, so the final index covers the earlier
    // part of the file as well.
    for (const Entry& e : read.entries)
        if (e.type == EntryType::keyframe)
            keyframes_.emplace_back(e.time, e.offset);
    return true;
}

size_t Writer::begin(EntryType type) {
    const size_t at = pending_.size();
    // Four zero bytes reserve the size field that finish fills in, followed by the type byte.
    pending_.insert(pending_.end(), {0, 0, 0, 0, static_cast<uint8_t>(type)});
    return at;
}

void Writer::finish(size_t at) {
    // The size covers the type byte and payload but not the size field itself; e.g. a kick is 1 +
    // 8 + 4 + 8 + 8 = 29.
    const uint32_t size = static_cast<uint32_t>(pending_.size() - at - 4);
    for (size_t i = 0; i < 4; ++i)
        pending_[at + i] = uint8_t(size >> (8 * i));
    const uint32_t crc = crc32(pending_.data() + at + 4, size);
    for (size_t i = 0; i < 4; ++i)
        pending_.push_back(uint8_t(crc >> (8 * i)));
    // offset_ advances by the whole framed entry, from size field through CRC, whether or not it
    // has reached the file yet.
    offset_ += pending_.size() - at;
    if (!batched_)
        flush();
}

// Each entry's payload is written straight into pending_ (swapped into an Out
// and back, so no buffer is taken per entry).
void Writer::kick(double t, uint32_t piece, double vx, double vy) {
    // Without an open file every entry call does nothing, including after end has closed the
    // record.
    if (!file_)
        return;
    const size_t at = begin(EntryType::kick);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(piece);
    o.f64(vx);
    o.f64(vy);
    o.b.swap(pending_);
    finish(at);
}

void Writer::cast(double t, uint32_t side, uint32_t spell, uint32_t level, uint32_t caster, uint32_t target) {
    if (!file_)
        return;
    const size_t at = begin(EntryType::cast);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(side);
    o.u32(spell);
    o.u32(level);
    o.u32(caster);
    o.u32(target);
    o.b.swap(pending_);
    finish(at);
}

void Writer::mine(double t, uint32_t side, uint32_t spell, uint32_t level, double x, double y) {
    if (!file_)
        return;
    const size_t at = begin(EntryType::mine);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(side);
    o.u32(spell);
    o.u32(level);
    o.f64(x);
    o.f64(y);
    o.b.swap(pending_);
    finish(at);
}

void Writer::goal(double t, uint32_t side, uint32_t hostScore, uint32_t guestScore) {
    if (!file_)
        return;
    const size_t at = begin(EntryType::goal);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(side);
    o.u32(hostScore);
    o.u32(guestScore);
    o.b.swap(pending_);
    finish(at);
}

void Writer::keyframe(double t, const std::vector<PieceState>& pieces) {
    if (!file_)
        return;
    // The offset is taken before begin, so it points at this entry's size field.
    keyframes_.emplace_back(t, offset_);
    const size_t at = begin(EntryType::keyframe);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(static_cast<uint32_t>(pieces.size()));
    for (const PieceState& s : pieces)
        putPiece(o, s);
    Hash h = hashPieces(pieces);
    o.bytes(h.data(), h.size());
    o.b.swap(pending_);
    finish(at);
}

void Writer::end(double t, uint32_t reason, const std::string& reasonText, uint32_t hostScore,
                 uint32_t guestScore) {
    if (!file_)
        return;
    const size_t at = begin(EntryType::end);
    Out o;
    o.b.swap(pending_);
    o.f64(t);
    o.u32(reason);
    o.u32(hostScore);
    o.u32(guestScore);
    o.str(reasonText);
    o.b.swap(pending_);
    finish(at);
    // An end entry finishes the record: the index and trailer follow, and the file is closed to
    // further entries.
    closeWithIndex();
}

void Writer::closeWithIndex() {
    if (!file_)
        return;
    // indexAt is where the index entry begins; the trailer stores it so the index can be found
    // from the end of the file.
    const uint64_t indexAt = offset_;
    const size_t at = begin(EntryType::index);
    Out o;
    o.b.swap(pending_);
    o.u32(static_cast<uint32_t>(keyframes_.size()));
    for (const auto& k : keyframes_) {
        o.f64(k.first);
        o.u64(k.second);
    }
    o.b.swap(pending_);
    finish(at);
    // The trailer is appended raw after finish, outside any entry frame, so it has no size or CRC
    // and does not move offset_.
    o.b.swap(pending_);
    o.u64(indexAt);
    o.bytes(reinterpret_cast<const uint8_t*>(kTrailerMagic), sizeof kTrailerMagic);
    o.b.swap(pending_);
    flush();
    std::fclose(file_);
    file_ = nullptr;
}

} // namespace record
