#include "net/bytebuffer.h"

#include "base/log.h"

void ByteBuffer::PrintPosError(bool put, size_t pos, size_t width, size_t size) {
    mainLog.writeError("ERROR: Attempt %s in ByteBuffer (pos: %u size: %u) value with size: %u",
                       put ? "put" : "get", static_cast<unsigned>(pos), static_cast<unsigned>(size),
                       static_cast<unsigned>(width));
}

bool ByteBuffer::check(size_t pos, size_t width) {
    // pos + width is compared without overflow: pos may come from outside.
    if (_failed || pos > size() || width > size() - pos) {
        if (!_failed)
            PrintPosError(false, pos, width, size());
        _failed = true;
        return false;
    }
    return true;
}

bool ByteBuffer::fits(uint64_t count, size_t minEntry) {
    if (_failed)
        return false;
    size_t left = remaining();
    if (minEntry == 0 || count <= left / minEntry)
        return true;
    uint64_t wanted = count > UINT32_MAX / minEntry ? UINT32_MAX : count * minEntry;
    return check(_rpos, static_cast<size_t>(wanted));
}

void ByteBuffer::resize(size_t n) {
    _storage.resize(n);
    _rpos = 0;
    _wpos = static_cast<uint32_t>(n);
    _failed = false;
}

void ByteBuffer::clear() {
    _storage.clear();
    _rpos = _wpos = 0;
    _failed = false;
}

void ByteBuffer::append(const void* bytes, size_t n) {
    if (n == 0)
        return;
    if (size() >= maxSize || n > maxSize) {
        PrintPosError(true, _wpos, n, size());
        _failed = true;
        return;
    }
    if (size() < _wpos + n)
        _storage.resize(_wpos + n);
    std::memcpy(_storage.data() + _wpos, bytes, n);
    _wpos += static_cast<uint32_t>(n);
}

ByteBuffer& ByteBuffer::operator<<(const MyVector2<double>& v) {
    // The two doubles reversed as one 16-byte unit: y first, then x.
    uint8_t tmp[16];
    std::memcpy(tmp, &v.x, 8);
    std::memcpy(tmp + 8, &v.y, 8);
    uint8_t rev[16];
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

bool ByteBuffer::read(void* dest, size_t n) {
    if (!check(_rpos, n))
        return false;
    if (n)
        std::memcpy(dest, _storage.data() + _rpos, n);
    _rpos += static_cast<uint32_t>(n);
    return true;
}

ByteBuffer& ByteBuffer::operator>>(MyVector2<double>& v) {
    // y comes first on the wire.
    double y = read<double>();
    double x = read<double>();
    if (_failed) {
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
    if (!check(_rpos, n))
        return *this;
    s.assign(reinterpret_cast<const char*>(_storage.data() + _rpos), n);
    _rpos += n;
    return *this;
}
