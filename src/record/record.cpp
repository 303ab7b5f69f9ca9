#include "record/record.h"

#include "sim/world.h"

#include <sodium.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace record {

namespace {

// Little endian throughout.
struct Out {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void f64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        u64(u);
    }
    void bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void str(const std::string& s) {
        u16(static_cast<uint16_t>(std::min<size_t>(s.size(), 0xffff)));
        bytes(reinterpret_cast<const uint8_t*>(s.data()), std::min<size_t>(s.size(), 0xffff));
    }
};

struct In {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    bool need(size_t k) {
        if (!ok || n - at < k)
            ok = false;
        return ok;
    }
    uint64_t uint(int bytes) {
        if (!need(static_cast<size_t>(bytes)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(p[at + static_cast<size_t>(i)]) << (8 * i);
        at += static_cast<size_t>(bytes);
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(uint(1)); }
    uint16_t u16() { return static_cast<uint16_t>(uint(2)); }
    uint32_t u32() { return static_cast<uint32_t>(uint(4)); }
    uint64_t u64() { return uint(8); }
    double f64() {
        uint64_t u = u64();
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
    void bytes(uint8_t* out, size_t k) {
        if (!need(k))
            return;
        std::memcpy(out, p + at, k);
        at += k;
    }
    std::string str() {
        uint16_t len = u16();
        if (!need(len))
            return std::string();
        std::string s(reinterpret_cast<const char*>(p + at), len);
        at += len;
        return s;
    }
};

void putPiece(Out& o, const PieceState& s) {
    for (double v :
         {s.x, s.y, s.vx, s.vy, s.spin, s.angle, s.anchorTime, s.anchorX, s.anchorY, s.anchorAngle})
        o.f64(v);
    o.u32(static_cast<uint32_t>(s.group));
}

PieceState getPiece(In& in) {
    PieceState s;
    for (double* v :
         {&s.x, &s.y, &s.vx, &s.vy, &s.spin, &s.angle, &s.anchorTime, &s.anchorX, &s.anchorY, &s.anchorAngle})
        *v = in.f64();
    s.group = static_cast<int32_t>(in.u32());
    return s;
}

std::string at(uint64_t offset) {
    return " at byte " + std::to_string(offset);
}

bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Field and formation names as the content folders allow them; empty in a
// record of the default field and formation.
bool recordNameOk(const std::string& name) {
    if (name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}
} // namespace

uint32_t crc32(const uint8_t* data, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Hash hashBytes(const uint8_t* data, size_t n) {
    Hash h{};
    crypto_generichash(h.data(), h.size(), data, n, nullptr, 0);
    return h;
}

bool hashFile(const std::string& path, Hash& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out = hashBytes(bytes.data(), bytes.size());
    return true;
}

std::string hex(const Hash& h) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : h) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::vector<PieceState> piecesOf(const __world& w) {
    std::vector<PieceState> out;
    for (const __dib& d : w.dibs) {
        PieceState s;
        s.x = d.mpos.x;
        s.y = d.mpos.y;
        s.vx = d.vel.x;
        s.vy = d.vel.y;
        s.spin = d.w.z;
        s.angle = d.angle;
        s.anchorTime = d.anchorTime;
        s.anchorX = d.anchorPos.x;
        s.anchorY = d.anchorPos.y;
        s.anchorAngle = d.anchorAngle;
        s.group = d.group;
        out.push_back(s);
    }
    return out;
}

std::vector<uint8_t> encodePieces(const std::vector<PieceState>& pieces) {
    Out o;
    for (const PieceState& s : pieces)
        putPiece(o, s);
    return o.b;
}

Hash hashPieces(const std::vector<PieceState>& pieces) {
    std::vector<uint8_t> b = encodePieces(pieces);
    return hashBytes(b.data(), b.size());
}

double largestDifference(const std::vector<PieceState>& a, const std::vector<PieceState>& b) {
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const PieceState& p = a[i];
        const PieceState& q = b[i];
        const double d[] = {p.x - q.x,
                            p.y - q.y,
                            p.vx - q.vx,
                            p.vy - q.vy,
                            p.spin - q.spin,
                            p.angle - q.angle,
                            p.anchorTime - q.anchorTime,
                            p.anchorX - q.anchorX,
                            p.anchorY - q.anchorY,
                            p.anchorAngle - q.anchorAngle,
                            p.group == q.group ? 0.0 : 1.0};
        for (double v : d)
            largest =
                std::max(largest, std::isnan(v) ? std::numeric_limits<double>::infinity() : std::fabs(v));
    }
    return largest;
}

// ---------------------------------------------------------------------------
// reading

bool parse(const uint8_t* data, size_t n, Record& out, std::string& error) {
    out = Record();
    if (n < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return fail(error, "not a ZelvikFootball match record (no record signature)");
    In in{data, n};
    in.at = sizeof kMagic;
    Header& h = out.header;
    h.formatVersion = in.u32();
    uint32_t headerSize = in.u32();
    if (!in.ok)
        return fail(error, "the record's header is cut short");
    if (h.formatVersion != kFormatVersion)
        return fail(error, "record format version " + std::to_string(h.formatVersion) +
                               ", this program reads version " + std::to_string(kFormatVersion));
    if (headerSize < in.at + 4 || headerSize > n)
        return fail(error, "the record's header is cut short or its size is wrong");
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= uint32_t(data[headerSize - 4 + static_cast<size_t>(i)]) << (8 * i);
    if (crc32(data, headerSize - 4) != stored)
        return fail(error, "the record's header is corrupt (checksum)");
    In hd{data, headerSize - 4};
    hd.at = in.at;
    h.physicsVersion = hd.u32();
    hd.bytes(h.formHash.data(), h.formHash.size());
    hd.bytes(h.arrangementHash.data(), h.arrangementHash.size());
    h.startMs = hd.u64();
    h.restitution = hd.f64();
    h.hostName = hd.str();
    h.guestName = hd.str();
    uint32_t count = hd.u32();
    if (hd.ok && count > 11)
        return fail(error, "the record's header names " + std::to_string(count) + " start pieces");
    for (uint32_t i = 0; hd.ok && i < count; ++i) {
        StartPiece p;
        p.index = hd.u32();
        p.x = hd.f64();
        p.y = hd.f64();
        if (hd.ok && (p.index >= 11 || !std::isfinite(p.x) || !std::isfinite(p.y)))
            return fail(error, "the record's header has a bad start piece");
        h.pieces.push_back(p);
    }
    if (!hd.ok)
        return fail(error, "the record's header is shorter than its fields");
    // Added later: older records end their header here and were played on
    // the default field and formation.
    if (hd.at < hd.n) {
        h.fieldName = hd.str();
        h.formationName = hd.str();
        if (!hd.ok)
            return fail(error, "the record's header is shorter than its fields");
        if (!recordNameOk(h.fieldName) || !recordNameOk(h.formationName))
            return fail(error, "the record's header has a bad field or formation name");
    }
    if (!std::isfinite(h.restitution))
        return fail(error, "the record's header has a bad restitution");

    size_t p = headerSize;
    double lastKick = -std::numeric_limits<double>::infinity();
    while (p < n) {
        if (n - p < 4) {
            out.truncated = true;
            break;
        }
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= uint32_t(data[p + static_cast<size_t>(i)]) << (8 * i);
        if (len == 0 || len > kMaxEntryBytes)
            return fail(error, "corrupt record: bad entry length" + at(p));
        if (n - p - 4 < size_t(len) + 4) {
            out.truncated = true;
            break;
        }
        const uint8_t* body = data + p + 4;
        uint32_t crc = 0;
        for (int i = 0; i < 4; ++i)
            crc |= uint32_t(body[len + static_cast<size_t>(i)]) << (8 * i);
        if (crc32(body, len) != crc)
            return fail(error, "corrupt record: entry checksum does not match" + at(p));
        In e{body, len};
        Entry entry;
        entry.offset = p;
        entry.type = static_cast<EntryType>(e.u8());
        bool known = true;
        switch (entry.type) {
        case kick:
            entry.time = e.f64();
            entry.piece = e.u32();
            entry.vx = e.f64();
            entry.vy = e.f64();
            if (e.ok && (entry.piece >= 11 || !std::isfinite(entry.vx) || !std::isfinite(entry.vy) ||
                         entry.time < lastKick))
                return fail(error, "corrupt record: bad kick" + at(p));
            lastKick = entry.time;
            break;
        case cast:
            entry.time = e.f64();
            entry.side = e.u32();
            entry.spell = e.u32();
            entry.level = e.u32();
            entry.caster = e.u32();
            entry.piece = e.u32();
            // Kicks and casts share the server's stamps, which only go up.
            if (e.ok && ((entry.side != 1 && entry.side != 2) || entry.spell >= 64 || entry.level >= 64 ||
                         entry.caster >= 11 || entry.piece >= 11 || entry.time < lastKick))
                return fail(error, "corrupt record: bad cast" + at(p));
            lastKick = entry.time;
            break;
        case mine:
            entry.time = e.f64();
            entry.side = e.u32();
            entry.spell = e.u32();
            entry.level = e.u32();
            entry.x = e.f64();
            entry.y = e.f64();
            if (e.ok && ((entry.side != 1 && entry.side != 2) || entry.spell >= 64 || entry.level >= 64 ||
                         !std::isfinite(entry.x) || !std::isfinite(entry.y) || entry.time < lastKick))
                return fail(error, "corrupt record: bad mine" + at(p));
            lastKick = entry.time;
            break;
        case goal:
            entry.time = e.f64();
            entry.side = e.u32();
            entry.hostScore = e.u32();
            entry.guestScore = e.u32();
            if (e.ok && entry.side != 1 && entry.side != 2)
                return fail(error, "corrupt record: bad goal" + at(p));
            break;
        case keyframe: {
            entry.time = e.f64();
            uint32_t pieces = e.u32();
            if (e.ok && pieces > 11)
                return fail(error,
                            "corrupt record: keyframe of " + std::to_string(pieces) + " pieces" + at(p));
            for (uint32_t i = 0; e.ok && i < pieces; ++i)
                entry.pieces.push_back(getPiece(e));
            e.bytes(entry.hash.data(), entry.hash.size());
            if (e.ok && hashPieces(entry.pieces) != entry.hash)
                return fail(error, "corrupt record: keyframe does not match its hash" + at(p));
            break;
        }
        case end:
            entry.time = e.f64();
            entry.reason = e.u32();
            entry.hostScore = e.u32();
            entry.guestScore = e.u32();
            entry.reasonText = e.str();
            break;
        case index: {
            uint32_t count = e.u32();
            if (e.ok && count > len / 16)
                return fail(error, "corrupt record: bad index" + at(p));
            std::vector<std::pair<double, uint64_t>> marks;
            for (uint32_t i = 0; e.ok && i < count; ++i) {
                double t = e.f64();
                uint64_t off = e.u64();
                marks.emplace_back(t, off);
            }
            if (!e.ok)
                break;
            std::vector<std::pair<double, uint64_t>> seen;
            for (const Entry& k : out.entries)
                if (k.type == keyframe)
                    seen.emplace_back(k.time, k.offset);
            if (marks != seen)
                return fail(error, "corrupt record: the index does not match the keyframes" + at(p));
            // The trailer: where the index starts, and the closing signature.
            size_t tail = p + 4 + len + 4;
            if (n - tail < 16) { // cut short while the trailer was written
                out.truncated = true;
                return true;
            }
            if (n - tail != 16 || std::memcmp(data + tail + 8, kTrailerMagic, 8) != 0)
                return fail(error, "corrupt record: bad trailer after the index" + at(tail));
            In t{data + tail, 8};
            if (t.u64() != p)
                return fail(error, "corrupt record: the trailer points elsewhere" + at(tail));
            out.indexed = true;
            return true;
        }
        default:
            known = false; // a later kind of entry: skipped
        }
        if (!e.ok)
            return fail(error, "corrupt record: entry shorter than its fields" + at(p));
        if (known && !(entry.time >= 0.0 && entry.time <= kMaxMatchSeconds))
            return fail(error, "corrupt record: bad time" + at(p));
        if (known) {
            if (out.ended)
                return fail(error, "corrupt record: an entry after the end" + at(p));
            out.ended = entry.type == end;
            out.entries.push_back(std::move(entry));
        }
        p += 4 + size_t(len) + 4;
    }
    return true;
}

bool readFile(const std::string& path, Record& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        return fail(error, "cannot read " + path);
    if (static_cast<uint64_t>(size) > kMaxFileBytes)
        return fail(error, path + " is " + std::to_string(size) + " bytes, more than any match record");
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        return fail(error, "cannot read " + path);
    if (!parse(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// writing

Writer::~Writer() {
    if (file_)
        std::fclose(file_);
}

bool Writer::open(const std::string& path, const Header& h, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return fail(error, "cannot create " + path + ": " + std::strerror(errno));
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
