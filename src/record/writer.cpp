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
    if (file_)
        std::fclose(file_);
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
    uint32_t size = static_cast<uint32_t>(o.b.size() + 4);
    for (int i = 0; i < 4; ++i)
        o.b[12 + static_cast<size_t>(i)] = uint8_t(size >> (8 * i));
    o.u32(crc32(o.b.data(), o.b.size()));
    bool ok = std::fwrite(o.b.data(), 1, o.b.size(), file_) == o.b.size() && std::fflush(file_) == 0;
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
    if (flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        std::fclose(f);
        return fail(error, path + " is being written");
    }
    if (ftruncate(fileno(f), static_cast<off_t>(read.wholeBytes)) != 0 ||
        std::fseek(f, static_cast<long>(read.wholeBytes), SEEK_SET) != 0) {
        std::fclose(f);
        return fail(error, "cannot cut " + path + ": " + std::strerror(errno));
    }
    file_ = f;
    path_ = path;
    offset_ = read.wholeBytes;
    keyframes_.clear();
    for (const Entry& e : read.entries)
        if (e.type == EntryType::keyframe)
            keyframes_.emplace_back(e.time, e.offset);
    return true;
}

void Writer::write(EntryType type, const std::vector<uint8_t>& payload) {
    if (!file_)
        return;
    Out o;
    o.u32(static_cast<uint32_t>(payload.size() + 1));
    o.u8(type);
    o.bytes(payload.data(), payload.size());
    o.u32(crc32(o.b.data() + 4, payload.size() + 1));
    std::fwrite(o.b.data(), 1, o.b.size(), file_);
    std::fflush(file_);
    offset_ += o.b.size();
}

void Writer::kick(double t, uint32_t piece, double vx, double vy) {
    Out o;
    o.f64(t);
    o.u32(piece);
    o.f64(vx);
    o.f64(vy);
    write(EntryType::kick, o.b);
}

void Writer::cast(double t, uint32_t side, uint32_t spell, uint32_t level, uint32_t caster, uint32_t target) {
    Out o;
    o.f64(t);
    o.u32(side);
    o.u32(spell);
    o.u32(level);
    o.u32(caster);
    o.u32(target);
    write(EntryType::cast, o.b);
}

void Writer::mine(double t, uint32_t side, uint32_t spell, uint32_t level, double x, double y) {
    Out o;
    o.f64(t);
    o.u32(side);
    o.u32(spell);
    o.u32(level);
    o.f64(x);
    o.f64(y);
    write(EntryType::mine, o.b);
}

void Writer::goal(double t, uint32_t side, uint32_t hostScore, uint32_t guestScore) {
    Out o;
    o.f64(t);
    o.u32(side);
    o.u32(hostScore);
    o.u32(guestScore);
    write(EntryType::goal, o.b);
}

void Writer::keyframe(double t, const std::vector<PieceState>& pieces) {
    Out o;
    o.f64(t);
    o.u32(static_cast<uint32_t>(pieces.size()));
    for (const PieceState& s : pieces)
        putPiece(o, s);
    Hash h = hashPieces(pieces);
    o.bytes(h.data(), h.size());
    keyframes_.emplace_back(t, offset_);
    write(EntryType::keyframe, o.b);
}

void Writer::end(double t, uint32_t reason, const std::string& reasonText, uint32_t hostScore,
                 uint32_t guestScore) {
    if (!file_)
        return;
    Out o;
    o.f64(t);
    o.u32(reason);
    o.u32(hostScore);
    o.u32(guestScore);
    o.str(reasonText);
    write(EntryType::end, o.b);
    closeWithIndex();
}

void Writer::closeWithIndex() {
    if (!file_)
        return;
    Out ix;
    ix.u32(static_cast<uint32_t>(keyframes_.size()));
    for (const auto& k : keyframes_) {
        ix.f64(k.first);
        ix.u64(k.second);
    }
    uint64_t indexAt = offset_;
    write(EntryType::index, ix.b);
    Out tr;
    tr.u64(indexAt);
    tr.bytes(reinterpret_cast<const uint8_t*>(kTrailerMagic), sizeof kTrailerMagic);
    std::fwrite(tr.b.data(), 1, tr.b.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
}

} // namespace record
