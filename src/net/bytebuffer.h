// The protocol's serialisation buffer: typed appends and reads, every multi-byte
// value big-endian on the wire.
//
// A read that would pass the end logs one error line, returns a zero value and
// marks the buffer failed; the flag stays set, so a decoder reads all its fields
// and checks failed() once before using any of them.
#pragma once

#include "math/myvector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class ByteBuffer {
public:
    // An append to a buffer that already holds this many bytes writes nothing.
    static constexpr size_t maxSize = 10000000;

    explicit ByteBuffer(size_t reserve = 0) { storage_.reserve(reserve); }

    size_t size() const { return storage_.size(); }
    const uint8_t* contents() const { return storage_.empty() ? nullptr : storage_.data(); }
    uint8_t* contents() { return storage_.empty() ? nullptr : storage_.data(); }
    uint32_t rpos() const { return rpos_; }
    uint32_t wpos() const { return wpos_; }
    size_t remaining() const { return rpos_ < size() ? size() - rpos_ : 0; }

    // Sizes the storage to n bytes; both positions as after n appended bytes.
    void resize(size_t n);
    void clear();

    // A read failed (past the end) or an append was refused.
    bool failed() const { return failed_; }
    // Every byte was read and nothing failed: a payload with leftovers is as
    // malformed as one that ends early.
    bool fullyRead() const { return !failed_ && rpos_ == size(); }

    // A count read from the wire announces at least count * minEntry more bytes;
    // false (with the error line, and the buffer failed) when fewer are left, so
    // that no storage is taken for entries that cannot be there.
    bool fits(uint64_t count, size_t minEntry);

    void append(const void* bytes, size_t n);

    ByteBuffer& operator<<(uint8_t v) { return appendValue(v); }
    ByteBuffer& operator<<(uint32_t v) { return appendValue(v); }
    ByteBuffer& operator<<(int32_t v) { return appendValue(v); }
    ByteBuffer& operator<<(uint64_t v) { return appendValue(v); }
    ByteBuffer& operator<<(double v) { return appendValue(v); }
    ByteBuffer& operator<<(const MyVector2<double>& v);
    ByteBuffer& operator<<(const std::string& s);
    ByteBuffer& operator<<(const char* s) { return *this << std::string(s); }

    // Reads at the read position and advances it; on failure: zero, no advance.
    template <class T> T read() {
        T v = read<T>(rpos_);
        if (!failed_)
            rpos_ += sizeof(T);
        return v;
    }
    // Reads at an explicit position without moving the read position.
    template <class T> T read(size_t pos) {
        static_assert(std::is_arithmetic<T>::value, "plain values only");
        T v{};
        if (!check(pos, sizeof(T)))
            return v;
        uint8_t tmp[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            tmp[i] = storage_[pos + sizeof(T) - 1 - i];
        std::memcpy(&v, tmp, sizeof(T));
        return v;
    }
    bool read(void* dest, size_t n);

    ByteBuffer& operator>>(uint8_t& v) {
        v = read<uint8_t>();
        return *this;
    }
    ByteBuffer& operator>>(bool& v) {
        v = read<uint8_t>() != 0;
        return *this;
    }
    ByteBuffer& operator>>(uint32_t& v) {
        v = read<uint32_t>();
        return *this;
    }
    ByteBuffer& operator>>(int32_t& v) {
        v = read<int32_t>();
        return *this;
    }
    ByteBuffer& operator>>(uint64_t& v) {
        v = read<uint64_t>();
        return *this;
    }
    ByteBuffer& operator>>(double& v) {
        v = read<double>();
        return *this;
    }
    ByteBuffer& operator>>(MyVector2<double>& v);
    ByteBuffer& operator>>(std::string& s);

    // Logs "ERROR: Attempt get|put in ByteBuffer (...)" to the main log.
    static void printPosError(bool put, size_t pos, size_t width, size_t size);

protected:
    uint32_t rpos_ = 0;
    uint32_t wpos_ = 0;
    std::vector<uint8_t> storage_;
    bool failed_ = false;

private:
    bool check(size_t pos, size_t width);
    template <class T> ByteBuffer& appendValue(T v) {
        uint8_t tmp[sizeof(T)];
        std::memcpy(tmp, &v, sizeof(T));
        uint8_t rev[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            rev[i] = tmp[sizeof(T) - 1 - i];
        append(rev, sizeof(T));
        return *this;
    }
};
