/*
 * Reads the width and height that a BMP, JPEG, ICO or CUR header claims, straight from the raw
 * bytes, and reports whether they fit limits::maxPictureSide and the pixel budget.
 * checkPictureHeader picks a parser by the SDL_image type name. Each parser checks its offsets
 * against size and hands the sizes to within, whose empty result means accepted.
 */
#include "render/pictureheader.h"

#include "base/limits.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// These helpers read byte by byte, so alignment and host byte order do not matter.
unsigned le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
unsigned be16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened before shifting so a byte of 0x80 or more does not shift into an
    // int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
// A signed 32-bit size as its magnitude (BMP heights are negative for top-down rows).
long long magnitude32(const unsigned char* p) {
    const auto v = static_cast<std::int32_t>(le32(p));
    // llabs on a 64-bit value handles INT32_MIN, giving 2147483648 without overflow.
    return std::llabs(static_cast<long long>(v));
}

std::string within(long long width, long long height, long long maxPixels) {
    // Sides reach at most 2^31 each, so the product fits in long long; when a side is over the
    // limit the product is not evaluated at all.
    if (width > limits::maxPictureSide || height > limits::maxPictureSide || width * height > maxPixels)
        return "picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large";
    return "";
}

std::string bmp(const unsigned char* b, std::size_t size, long long maxPixels) {
    // 26 bytes reach the end of the two 32-bit sizes at offsets 18 and 22.
    if (size < 26)
        return "truncated BMP header";
    // Offset 14 holds the info header's own size; a value of 12 means the sizes at 18 and 20 are
    // 16-bit.
    if (le32(b + 14) == 12) // OS/2 core header: 16-bit sizes
        return within(le16(b + 18), le16(b + 20), maxPixels);
    return within(magnitude32(b + 18), magnitude32(b + 22), maxPixels);
}

std::string jpeg(const unsigned char* b, std::size_t size, long long maxPixels) {
    // Scanning starts after the two-byte start marker; each step needs four bytes from pos for the
    // marker and segment length.
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (b[pos] != 0xff) { // the decoder skips stray bytes between segments
            ++pos;
            continue;
        }
        const unsigned marker = b[pos + 1];
        if (marker == 0xff) { // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone with no length field, so only the two marker bytes are
        // skipped.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            pos += 2;
            continue;
        }
        // C4, C8 and CC fall in the same range but are not frame headers.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (size - pos < 9)
                break;
            // The frame header keeps height at pos+5 and width at pos+7, both big-endian; within
            // takes width first.
            return within(be16(b + pos + 7), be16(b + pos + 5), maxPixels);
        }
        // A length of 0 or 1 still moves pos forward by at least two, so the loop always ends.
        pos += 2 + be16(b + pos + 2);
    }
    return "JPEG without a frame header";
}

// Every entry's own bitmap header (its height counts the mask too).
std::string icon(const unsigned char* b, std::size_t size, long long maxPixels) {
    if (size < 6)
        return "truncated icon header";
    // A count of zero checks nothing and accepts the file.
    const unsigned count = le16(b + 4);
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 16 bytes each after the 6-byte header; an entry's image offset sits at its
        // byte 12.
        const std::size_t entry = 6 + std::size_t(16) * i;
        if (size < entry + 16)
            return "truncated icon directory";
        const std::uint32_t offset = le32(b + entry + 12);
        // The subtraction happens only once offset is known to be within size, so it cannot wrap.
        if (offset > size || size - offset < 12)
            continue; // the decoder cannot read it either
        // The stored height covers image and mask stacked, hence the halving: a 32 x 64 entry is
        // checked as 32 x 32.
        std::string wrong = within(magnitude32(b + offset + 4), magnitude32(b + offset + 8) / 2, maxPixels);
        if (!wrong.empty())
            return wrong;
    }
    return "";
}

} // namespace

std::string checkPictureHeader(const unsigned char* bytes, std::size_t size, const char* type,
                               long long maxPixels) {
    if (std::strcmp(type, "BMP") == 0)
        return bmp(bytes, size, maxPixels);
    if (std::strcmp(type, "JPG") == 0)
        return jpeg(bytes, size, maxPixels);
    if (std::strcmp(type, "ICO") == 0 || std::strcmp(type, "CUR") == 0)
        return icon(bytes, size, maxPixels);
    return "unknown picture type";
}
