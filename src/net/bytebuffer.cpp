/*
 * Holds the parts of ByteBuffer that are not inline: the bounds check that every read goes
 * through, the raw append that every write ends in, and the compound values, which are 2-D vectors
 * and length-prefixed strings. Appends write at the write position and grow the storage when
 * needed. Reads take bytes from the read position once check has allowed them. A failed check or a
 * refused append sets the sticky failed flag, and check logs only while that flag is still clear.
 */
#include "net/bytebuffer.h"

#include "base/log.h"

void ByteBuffer::printPosError(bool put, size_t pos, size_t width, size_t size) {
    // The positions are cast to unsigned to match the %u conversions.
    mainLog.writeError("ERROR: Attempt %s in ByteBuffer (pos: %u size: %u) value with size: %u",
                       put ? "put" : "get", static_cast<unsigned>(pos), static_cast<unsigned>(size),
                       static_cast<unsigned>(width));
}

bool ByteBuffer::check(size_t pos, size_t width) {
    // pos + width is compared without overflow: pos may come from outside.
    if (failed_ || pos > size() || width > size() - pos) {
        if (!failed_)
            printPosError(false, pos, width, size());
        failed_ = true;
        return false;
    }
    return true;
}

// An entry size of zero cannot overrun, so it always fits. Dividing what is left, instead of
// multiplying the count, keeps the common test free of overflow.
bool ByteBuffer::fits(uint64_t count, size_t minEntry) {
    if (failed_)
        return false;
    size_t left = remaining();
    if (minEntry == 0 || count <= left / minEntry)
        return true;
    // Here count exceeds left / minEntry, so count * minEntry already exceeds what is left. The
    // clamp only keeps the product in range for the width that check logs and rejects. For
    // example, 10 bytes left, minEntry 4 and count 3 gives wanted 12, which fails.
    uint64_t wanted = count > UINT32_MAX / minEntry ? UINT32_MAX : count * minEntry;
    return check(rpos_, static_cast<size_t>(wanted));
}

// Suits a received payload of n bytes: reading starts at 0, and the failed flag is cleared for the
// new data.
void ByteBuffer::resize(size_t n) {
    storage_.resize(n);
    rpos_ = 0;
    wpos_ = static_cast<uint32_t>(n);
    failed_ = false;
}

void ByteBuffer::clear() {
    storage_.clear();
    rpos_ = wpos_ = 0;
    failed_ = false;
}

void ByteBuffer::append(const void* bytes, size_t n) {
    if (n == 0)
        return;
    // The limit applies to what the buffer already holds and to n on its own, so a buffer just
    // under maxSize still takes one more append of up to maxSize bytes. A zero-length append
    // returns earlier and never fails.
    if (size() >= maxSize || n > maxSize) {
        printPosError(true, wpos_, n, size());
        failed_ = true;
        return;
    }
    // Storage grows only when the write passes its end; otherwise the bytes at wpos_ are
    // overwritten in place.
    if (size() < wpos_ + n)
        storage_.resize(wpos_ + n);
    std::memcpy(storage_.data() + wpos_, bytes, n);
    wpos_ += static_cast<uint32_t>(n);
}

ByteBuffer& ByteBuffer::operator<<(const MyVector2<double>& v) {
    // The two doubles reversed as one 16-byte unit: y first, then x.
    uint8_t tmp[16];
    std::memcpy(tmp, &v.x, 8);
    std::memcpy(tmp + 8, &v.y, 8);
    uint8_t rev[16];
    // Reversing all 16 bytes turns [x0..x7, y0..y7] into [y7..y0, x7..x0]. That is y big-endian
    // followed by x big-endian, which is what two read<double> calls take back.
    for (int i = 0; i < 16; ++i)
        rev[i] = tmp[15 - i];
    append(rev, 16);
    return *this;
}

ByteBuffer& ByteBuffer::operator<<(const std::string& s) {
    *this << static_cast<uint32_t>(s.size());
    append(s.data(), s.size());
    return *this;
}

// Copies raw bytes without any byte-order swap.
bool ByteBuffer::read(void* dest, size_t n) {
    if (!check(rpos_, n))
        return false;
    // memcpy is skipped for zero bytes, because the storage may be empty with a null data pointer.
    if (n)
        std::memcpy(dest, storage_.data() + rpos_, n);
    rpos_ += static_cast<uint32_t>(n);
    return true;
}

ByteBuffer& ByteBuffer::operator>>(MyVector2<double>& v) {
    // y comes first on the wire.
    double y = read<double>();
    // Both reads run even after a failure, and the sticky flag makes the second one return zero.
    double x = read<double>();
    if (failed_) {
        // A default-constructed vector, never a half-read pair.
        v = MyVector2<double>();
        return *this;
    }
    v.set(x, y);
    return *this;
}

ByteBuffer& ByteBuffer::operator>>(std::string& s) {
    s.clear();
    uint32_t n = read<uint32_t>();
    // The length is checked against what is left before any storage is taken.
    if (!check(rpos_, n))
        return *this;
    s.assign(reinterpret_cast<const char*>(storage_.data() + rpos_), n);
    rpos_ += n;
    return *this;
}
