/*
 * Reads match records and supplies the checksum, hex and piece-state helpers that the reader and
 * writer share. parse checks the signature and format version, then the header against its CRC-32.
 * It then walks length-prefixed entries, each with its own CRC-32, checking fields and the order
 * of timed events. An index entry must list every keyframe read before it and be followed by the
 * trailer. readFile loads the file within kMaxFileBytes and hands the bytes to parse.
 */
#include "record/record.h"

#include "base/textreader.h"
#include "record/bytes.h"
#include "sim/world.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace record {

namespace {

// Suffix naming the file offset of a bad entry in error messages.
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
    // An empty name passes, since such a record names the default field and formation; otherwise a
    // name is at most 32 ASCII letters, digits, '-' or '_'.
    if (name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}
} // namespace

// The standard reflected CRC-32: polynomial 0xEDB88320, with a start value and final xor of
// 0xFFFFFFFF.
uint32_t crc32(const uint8_t* data, size_t n) {
    // Eight bytes a step (slicing by 8): the same sums as a byte at a time, a
    // few times faster, which every entry a server writes pays for.
    static const std::array<std::array<uint32_t, 256>, 8> table = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[s][i] is the CRC step of byte i followed by s zero bytes, so one lookup in each of the
        // eight tables covers eight bytes at once.
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < 8; ++s)
                t[s][i] = t[0][t[s - 1][i] & 0xFF] ^ (t[s - 1][i] >> 8);
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    // 13 bytes, for example, take one eight-byte step here and five single-byte steps in the loop
    // below.
    for (; n >= 8; n -= 8, data += 8) {
        // Byte by byte into the words: the same on any byte order.
        const uint32_t lo = c ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                 uint32_t(data[3]) << 24);
        const uint32_t hi =
            uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
        // lo holds the CRC xored with the first four bytes. Its low byte lies furthest from the
        // end of the block, so it uses table 7, while the last byte, hi >> 24, uses table 0.
        c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
            table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
            table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    }
    for (; n > 0; --n, ++data)
        c = table[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string hex(const Hash& h) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Two lowercase digits a byte, high nibble first: 0xA7 gives "a7", and a 32-byte hash gives 64
    // characters.
    for (uint8_t b : h) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// One PieceState for each entry of w.dibs, in the same order; the spin is the z component of d.w.
std::vector<PieceState> piecesOf(const World& w) {
    std::vector<PieceState> out;
    for (const Piece& d : w.dibs) {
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

// Pieces back to back, 84 bytes each, with no count: the bytes hashPieces hashes for a keyframe.
std::vector<uint8_t> encodePieces(const std::vector<PieceState>& pieces) {
    Out o;
    for (const PieceState& s : pieces)
        putPiece(o, s);
    return o.b;
}

double largestDifference(const std::vector<PieceState>& a, const std::vector<PieceState>& b) {
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const PieceState& p = a[i];
        const PieceState& q = b[i];
        // A group mismatch counts as a difference of 1.0.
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
        // A NaN difference counts as infinite, so it is never taken for a match. It comes from a
        // NaN in either state or from subtracting equal infinities.
        for (double v : d)
            largest =
                std::max(largest, std::isnan(v) ? std::numeric_limits<double>::infinity() : std::fabs(v));
    }
    return largest;
}

// ---------------------------------------------------------------------------
// reading

bool parse(const uint8_t* data, size_t n, Record& out, std::string& error, PiecesHash check) {
    // out is reset first, so no field of an earlier record survives; on failure it keeps what was
    // read up to then.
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
    // in.at is 16 here, so headerSize must be at least 20, which leaves room for the CRC after the
    // fields read so far; it may not run past the data.
    if (headerSize < in.at + 4 || headerSize > n)
        return fail(error, "the record's header is cut short or its size is wrong");
    uint32_t stored = 0;
    // The header's last four bytes hold the CRC-32 of everything before them, signature included.
    for (int i = 0; i < 4; ++i)
        stored |= uint32_t(data[headerSize - 4 + static_cast<size_t>(i)]) << (8 * i);
    if (crc32(data, headerSize - 4) != stored)
        return fail(error, "the record's header is corrupt (checksum)");
    // hd ends before the stored CRC, so a field running past it fails rather than reading the
    // checksum as data.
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
    // Checked only when the count was read; a short header gets the length message below instead.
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
        // Any bytes left after the two names are not read.
        h.fieldName = hd.str();
        h.formationName = hd.str();
        if (!hd.ok)
            return fail(error, "the record's header is shorter than its fields");
        if (!recordNameOk(h.fieldName) || !recordNameOk(h.formationName))
            return fail(error, "the record's header has a bad field or formation name");
    }
    if (!std::isfinite(h.restitution))
        return fail(error, "the record's header has a bad restitution");

    // Entries start right after the header; each is a u32 length, that many body bytes, then the
    // body's CRC-32.
    size_t p = headerSize;
    out.wholeBytes = p;
    // Kicks, casts and mines must come in non-decreasing time; goals, keyframes and end entries
    // are not held to it.
    double lastKick = -std::numeric_limits<double>::infinity();
    while (p < n) {
        // Fewer than four bytes left means a length cut off mid-write, so reading stops with the
        // entries so far.
        if (n - p < 4) {
            out.truncated = true;
            break;
        }
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= uint32_t(data[p + static_cast<size_t>(i)]) << (8 * i);
        if (len == 0 || len > kMaxEntryBytes)
            return fail(error, "corrupt record: bad entry length" + at(p));
        // n - p is at least 4 here, so this cannot wrap. A kick reads a 29-byte body (type 1, time
        // 8, piece 4, velocities 16), 37 bytes on file with its length and CRC.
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
            // These checks run only when every field was read; a short body gets the length
            // message after the switch instead.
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
            // A null check skips the hash comparison; the pieces are still read and kept.
            if (e.ok && check && check(entry.pieces) != entry.hash)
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
            // Each mark takes 16 bytes (time and offset), so a count above len / 16 cannot fit and
            // is refused before the loop.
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
            // The marks must list the time and offset of every keyframe read so far, in order, and
            // nothing else.
            std::vector<std::pair<double, uint64_t>> seen;
            for (const Entry& k : out.entries)
                if (k.type == keyframe)
                    seen.emplace_back(k.time, k.offset);
            if (marks != seen)
                return fail(error, "corrupt record: the index does not match the keyframes" + at(p));
            // The trailer: where the index starts, and the closing signature.
            size_t tail = p + 4 + len + 4;
            // Returning here keeps the entries; wholeBytes still ends before the index entry,
            // which is never added to entries.
            if (n - tail < 16) { // cut short while the trailer was written
                out.truncated = true;
                return true;
            }
            // The trailer is exactly the file's last 16 bytes: the index entry's offset as a u64,
            // then kTrailerMagic. Because parse returns here, the index always ends the record.
            if (n - tail != 16 || std::memcmp(data + tail + 8, kTrailerMagic, 8) != 0)
                return fail(error, "corrupt record: bad trailer after the index" + at(tail));
            In t{data + tail, 8};
            if (t.u64() != p)
                return fail(error, "corrupt record: the trailer points elsewhere" + at(tail));
            out.indexed = true;
            return true;
        }
        default:
            // An unknown type has passed its CRC check, but it is not stored, time-checked or
            // counted as an end.
            known = false; // a later kind of entry: skipped
        }
        if (!e.ok)
            return fail(error, "corrupt record: entry shorter than its fields" + at(p));
        // Written as a negation so that a NaN time fails too.
        if (known && !(entry.time >= 0.0 && entry.time <= kMaxMatchSeconds))
            return fail(error, "corrupt record: bad time" + at(p));
        // Only known entries count: an unknown entry after the end is skipped, while a known one
        // fails.
        if (known) {
            if (out.ended)
                return fail(error, "corrupt record: an entry after the end" + at(p));
            out.ended = entry.type == end;
            out.entries.push_back(std::move(entry));
        }
        p += 4 + size_t(len) + 4;
        // Advanced only past whole, accepted entries, so after a truncation it marks where the
        // good part ends.
        out.wholeBytes = p;
    }
    return true;
}

bool readFile(const std::string& path, Record& out, std::string& error, PiecesHash check) {
    std::string bytes, why;
    // For any result other than Ok and TooLarge, readTextFile's reason is passed on.
    switch (readTextFile(path, bytes, kMaxFileBytes, &why)) {
    case TextFileResult::Ok:
        break;
    case TextFileResult::TooLarge:
        return fail(error,
                    path + " is larger than any match record (" + std::to_string(kMaxFileBytes) + " bytes)");
    default:
        return fail(error, why);
    }
    if (!parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error, check)) {
        // The path is put in front of parse's reason.
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace record
