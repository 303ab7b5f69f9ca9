// The record's little-endian numbers, written and read; shared by the
// reader, the writer and the keyframe hash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "record/record.h"

namespace record {

// Little endian throughout.
struct Out {
    // The encoded bytes, appended in call order; nothing is ever removed.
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
    // The double's bit pattern is written as a u64, so NaN and signed zero survive the round trip
    // through In::f64.
    void f64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        u64(u);
    }
    void bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    // A u16 length, then the bytes. A string longer than 65535 bytes is written as its first
    // 65535, so the prefix always matches what follows.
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
    // Comparing n - at with k, rather than at + k with n, cannot wrap, because at never passes n.
    // Once ok is false it stays false, so a reader may run on and check ok once at the end; every
    // later read gives 0 or an empty string.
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

// Ten doubles, then the group: 84 bytes a piece. getPiece must read the same fields in the same
// order, and the group's cast through uint32 brings negative groups back unchanged.
inline void putPiece(Out& o, const PieceState& s) {
    for (double v :
         {s.x, s.y, s.vx, s.vy, s.spin, s.angle, s.anchorTime, s.anchorX, s.anchorY, s.anchorAngle})
        o.f64(v);
    o.u32(static_cast<uint32_t>(s.group));
}

inline PieceState getPiece(In& in) {
    PieceState s;
    for (double* v :
         {&s.x, &s.y, &s.vx, &s.vy, &s.spin, &s.angle, &s.anchorTime, &s.anchorX, &s.anchorY, &s.anchorAngle})
        *v = in.f64();
    s.group = static_cast<int32_t>(in.u32());
    return s;
}

} // namespace record
