/*
 * Turns a BusMessage into bytes and back for the bus between instances. Every message starts with
 * three magic bytes (two letters and the format's version), a kind byte, the origin as a
 * length-prefixed text and the player as a 32-bit number; fields that depend on the kind follow,
 * and all numbers are little-endian. encode writes this layout with the put helpers. decode reads
 * the same layout through Reader, which bounds every length, fails on any short read and requires
 * every byte to be used.
 */
#include "server/busmessage.h"

#include <cmath>
#include <cstring>

namespace {

// decode rejects any message whose first three bytes differ, so a change of layout must change the
// last byte.
const uint8_t magic[3] = {'Z', 'F', 1}; // and the format's version
// Upper bound on every length-prefixed text decode accepts: origin, name, room, target and why.
const size_t maxText = 256;

// Least significant byte first; for example, 258 becomes 02 01 00 00.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Writes the double's bit pattern as a little-endian 64-bit number; Reader::real undoes it with
// the same memcpy.
void putDouble(std::string& s, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A text is its byte length as four bytes, then its bytes with no terminator.
void putText(std::string& s, const std::string& t) {
    put32(s, static_cast<uint32_t>(t.size()));
    s += t;
}

// Reads the little-endian fields of one message; any short read fails it.
class Reader {
public:
    // Holds a reference, so the string must outlive the Reader, as decode's local body does.
    explicit Reader(const std::string& s) : s_(s) {}
    bool u8(uint8_t& v) {
        if (left() < 1)
            return fail();
        v = static_cast<uint8_t>(s_[at_++]);
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4)
            return fail();
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(s_[at_++])) << (8 * i);
        return true;
    }
    bool real(double& d) {
        if (left() < 8)
            return fail();
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(static_cast<uint8_t>(s_[at_++])) << (8 * i);
        std::memcpy(&d, &v, sizeof d);
        // NaN and infinities are refused: fail() returns false, so the expression yields false and
        // marks the reader failed.
        return std::isfinite(d) || fail();
    }
    bool text(std::string& t, size_t most) {
        uint32_t n = 0;
        // A length above most or above the bytes left fails before anything is copied, so a huge
        // prefix cannot cause a large allocation.
        if (!u32(n) || n > most || n > left())
            return fail();
        t.assign(s_, at_, n);
        at_ += n;
        return true;
    }
    bool bytes(std::vector<uint8_t>& b, size_t most) {
        uint32_t n = 0;
        if (!u32(n) || n > most || n > left())
            return fail();
        b.assign(s_.begin() + static_cast<std::ptrdiff_t>(at_),
                 s_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    // True only if no read failed and every byte was read, so trailing bytes reject a message.
    bool done() const { return !failed_ && at_ == s_.size(); }

private:
    // Never wraps below zero, because every read checks left() before it advances at_.
    size_t left() const { return s_.size() - at_; }
    bool fail() {
        failed_ = true;
        return false;
    }
    const std::string& s_;
    size_t at_ = 0;
    bool failed_ = false;
};

} // namespace

// For example, a gone message from origin "a" is 3 magic + 1 kind + 4+1 origin + 4 player + 1
// exited = 14 bytes; an unbind message ends right after the player.
std::string BusMessage::encode() const {
    std::string s(reinterpret_cast<const char*>(magic), sizeof magic);
    s.push_back(static_cast<char>(kind));
    putText(s, origin);
    put32(s, player);
    switch (kind) {
    case Kind::invite:
        putText(s, account.name);
        for (uint32_t v : {account.stats.played, account.stats.won, account.stats.lost, account.stats.drawn})
            put32(s, v);
        putDouble(s, account.rating.rating);
        putDouble(s, account.rating.deviation);
        putDouble(s, account.rating.volatility);
        put32(s, extensions);
        putText(s, room);
        putText(s, target);
        break;
    case Kind::deliver:
    case Kind::forward:
        put32(s, opcode);
        // The payload gets a 32-bit length prefix like a text, so Reader::bytes can read it back.
        put32(s, static_cast<uint32_t>(payload.size()));
        s.append(payload.begin(), payload.end());
        break;
    case Kind::gone:
        s.push_back(exited ? 1 : 0);
        break;
    case Kind::unbind:
        break;
    case Kind::close:
        putText(s, why);
        break;
    }
    return s;
}

bool BusMessage::decode(const std::string& bytes, size_t maxPayload, BusMessage& out, std::string& why) {
    // Reset first, so fields set by an earlier message never carry over; after a failure out may
    // still hold what was decoded before the error.
    out = BusMessage();
    if (bytes.size() < sizeof magic + 1 || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        why = "not a message of this server's version";
        return false;
    }
    // The magic was checked above; Reader works on the rest, starting at the kind byte.
    const std::string body = bytes.substr(sizeof magic);
    Reader r(body);
    uint8_t kind = 0;
    bool ok = r.u8(kind) && r.text(out.origin, maxText) && r.u32(out.player);
    // Checked before the cast, so out.kind only ever holds one of the six defined kinds.
    if (!ok || kind < 1 || kind > 6) {
        why = "unknown kind or short header";
        return false;
    }
    out.kind = static_cast<Kind>(kind);
    switch (out.kind) {
    case Kind::invite: {
        AccountStats& st = out.account.stats;
        ok = r.text(out.account.name, maxText) && r.u32(st.played) && r.u32(st.won) && r.u32(st.lost) &&
             r.u32(st.drawn) && r.real(out.account.rating.rating) && r.real(out.account.rating.deviation) &&
             r.real(out.account.rating.volatility) && r.u32(out.extensions) && r.text(out.room, maxText) &&
             r.text(out.target, maxText);
        // The account's id is not sent; it is taken to be the message's player.
        out.account.id = out.player;
        break;
    }
    case Kind::deliver:
    case Kind::forward:
        ok = r.u32(out.opcode) && r.bytes(out.payload, maxPayload);
        break;
    case Kind::gone: {
        uint8_t e = 0;
        // Only 0 and 1 are valid for exited; any other byte rejects the message.
        ok = r.u8(e) && e <= 1;
        out.exited = e == 1;
        break;
    }
    case Kind::unbind:
        break;
    case Kind::close:
        ok = r.text(out.why, maxText);
        break;
    }
    if (!ok || !r.done()) {
        why = "bad or missing fields";
        return false;
    }
    // Reached only by a message whose fields all decoded; player 0 and a message naming no sending
    // instance are still refused.
    if (out.player == 0 || out.origin.empty()) {
        why = "no player or no sender";
        return false;
    }
    return true;
}
