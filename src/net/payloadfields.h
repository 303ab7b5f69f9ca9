// Writing and reading a payload from the one list of its fields.
//
// A payload names its fields once, in wire order:
//
//     template <class F> void fields(F& f) { f(login, password); }
//
// and writePayload / readPayload walk that list. What each kind of field is
// on the wire:
//   integers, doubles    big-endian, their own width (ByteBuffer)
//   Vec2d                16 bytes, y first (ByteBuffer)
//   std::string          u32 length, then the bytes
//   std::array           its entries, no count
//   std::vector          u32 count, then the entries; signedCount() for an
//                        i32 count
//   a struct             its own fields()
// A payload with no fields() (one whose layout a list cannot say) has
// hand-written write() and read() members instead.
//
// Reading a count checks it against the bytes left, at the smallest size an
// entry can have, before any storage is taken.
#pragma once

#include "math/myvector.h"
#include "net/bytebuffer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace payload {

// A list whose count goes on the wire as Count.
template <class Count, class T> struct Counted { std::vector<T>& list; };

// The wire's plain values: what ByteBuffer appends and reads as they are.
template <class T>
constexpr bool isPlain =
    std::is_same<T, uint8_t>::value || std::is_same<T, uint32_t>::value || std::is_same<T, int32_t>::value ||
    std::is_same<T, uint64_t>::value || std::is_same<T, double>::value ||
    std::is_same<T, MyVector2<double>>::value || std::is_same<T, std::string>::value;

template <class P, class = void> struct HasFields : std::false_type {};
struct AnyFields {
    template <class... T> void operator()(T&&...) {}
};
template <class P>
struct HasFields<P, std::void_t<decltype(std::declval<P&>().fields(std::declval<AnyFields&>()))>>
    : std::true_type {};

// The fewest bytes a value takes on the wire: lists and strings empty.
class MinSize {
public:
    template <class... T> void operator()(const T&... v) { (add(v), ...); }
    size_t bytes = 0;

private:
    template <class T> void add(const T& v) {
        if constexpr (std::is_same<T, MyVector2<double>>::value)
            bytes += 16;
        else if constexpr (std::is_same<T, std::string>::value)
            bytes += 4;
        else if constexpr (isPlain<T>)
            bytes += sizeof(T);
        else
            const_cast<T&>(v).fields(*this); // only looks
    }
    template <class T, size_t N> void add(const std::array<T, N>& a) {
        for (const T& v : a)
            add(v);
    }
    template <class T> void add(const std::vector<T>&) { bytes += 4; }
    template <class C, class T> void add(const Counted<C, T>&) { bytes += sizeof(C); }
};

// At least one: an entry of no bytes would let any count through.
template <class T> size_t minEntryBytes() {
    static const size_t n = [] {
        MinSize m;
        T entry{};
        m(entry);
        return std::max<size_t>(m.bytes, 1);
    }();
    return n;
}

class Writer {
public:
    explicit Writer(ByteBuffer& b) : b_(b) {}
    template <class... T> void operator()(const T&... v) { (put(v), ...); }

private:
    template <class T> void put(const T& v) {
        if constexpr (isPlain<T>)
            b_ << v;
        else if constexpr (HasFields<T>::value)
            const_cast<T&>(v).fields(*this); // fields() is shared with reading; writing only looks
        else
            v.write(b_);
    }
    template <class T, size_t N> void put(const std::array<T, N>& a) {
        for (const T& v : a)
            put(v);
    }
    template <class T> void put(const std::vector<T>& list) { putList<uint32_t>(list); }
    template <class C, class T> void put(const Counted<C, T>& c) { putList<C>(c.list); }
    template <class C, class T> void putList(const std::vector<T>& list) {
        b_ << static_cast<C>(list.size());
        for (const T& v : list)
            put(v);
    }

    ByteBuffer& b_;
};

class Reader {
public:
    explicit Reader(ByteBuffer& b) : b_(b) {}
    template <class... T> void operator()(T&&... v) { (get(v), ...); }

private:
    template <class T> void get(T& v) {
        if constexpr (isPlain<T>)
            b_ >> v;
        else if constexpr (HasFields<T>::value)
            v.fields(*this);
        else
            v.read(b_);
    }
    template <class T, size_t N> void get(std::array<T, N>& a) {
        for (T& v : a)
            get(v);
    }
    template <class T> void get(std::vector<T>& list) { getList<uint32_t>(list); }
    template <class C, class T> void get(Counted<C, T>& c) { getList<C>(c.list); }
    template <class C, class T> void getList(std::vector<T>& list) {
        const C n = b_.read<C>();
        // A negative i32 count reads as more than 2^31 entries and cannot fit.
        if (!b_.fits(static_cast<uint32_t>(n), minEntryBytes<T>()))
            return;
        list.resize(static_cast<uint32_t>(n));
        for (T& v : list) {
            if (b_.failed())
                break;
            get(v);
        }
    }

    ByteBuffer& b_;
};

} // namespace payload

// A list sent with an i32 count instead of the usual u32.
template <class T> payload::Counted<int32_t, T> signedCount(std::vector<T>& list) {
    return {list};
}

template <class P> void writePayload(ByteBuffer& b, const P& p) {
    payload::Writer w(b);
    w(p);
}

// Reads every field; a failed read leaves the buffer failed, and the caller
// must not use the fields then.
template <class P> void readPayload(ByteBuffer& b, P& p) {
    payload::Reader r(b);
    r(p);
}
