/*
 * Converts between Windows-1251 bytes and Unicode, one byte or code point at a time, and whole
 * strings to and from UTF-8. Bytes below 0x80 are ASCII, 0xC0..0xFF map linearly onto a block of
 * code points, and the 64 bytes in between come from a table. Both single-character functions rest
 * on those three ranges, and the string converters call them once per character, writing '?' for
 * anything with no counterpart.
 */
#include "base/text1251.h"

namespace {
// 0x80..0xBF; 0xC0..0xFF map linearly to U+0410..U+044F.
const char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Encodes one code point as 1 to 4 UTF-8 bytes, with the length chosen by its size: U+0410 is
// below 0x800, so it becomes two bytes, 0xC0|0x10 = 0xD0 and 0x80|0x10 = 0x90.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

char32_t cp1251ToUnicode(unsigned char byte) {
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    // Only bytes 0x80..0xBF reach the table, at index byte - 0x80; a 0 entry is returned as 0,
    // meaning no character.
    return kHigh[byte - 0x80];
}

unsigned char unicodeToCp1251(char32_t code) {
    if (code < 0x80)
        return static_cast<unsigned char>(code);
    if (code >= 0x0410 && code <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (code - 0x0410));
    // A linear search of the table. Zero entries are skipped so that no code point maps to a byte
    // without a character; code point 0 itself has already returned through the ASCII branch.
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] != 0 && kHigh[i] == code)
            return static_cast<unsigned char>(0x80 + i);
    // Here 0 means there is no byte, which callers must tell apart from a real NUL input.
    return 0;
}

std::string cp1251ToUtf8(const std::string& text) {
    std::string out;
    // Each byte of 0xC0 and above becomes two UTF-8 bytes, so doubling covers a Cyrillic text;
    // table entries that need three bytes can still make the string grow.
    out.reserve(text.size() * 2);
    for (unsigned char b : text) {
        char32_t c = cp1251ToUnicode(b);
        // A byte with no character (a 0 table entry) is written as '?'. A NUL input byte also
        // yields 0 from cp1251ToUnicode, so it is written as '?' too.
        appendUtf8(out, c ? c : U'?');
    }
    return out;
}

std::string utf8ToCp1251(const std::string& text) {
    std::string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an invalid lead byte becomes one '?', and decoding
            // resumes at the next byte.
            out += '?';
            ++i;
            continue;
        }
        // A sequence whose continuation bytes would run past the end of the text ends the output
        // with a single '?'.
        if (i + extra >= n) {
            out += '?';
            break;
        } // truncated sequence
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: for D0 90 that is (0x10 << 6) | 0x10 = 0x410.
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded again
            // as a lead byte.
            ++i;
            continue;
        }
        i += 1 + extra;
        unsigned char m = unicodeToCp1251(c);
        // unicodeToCp1251 returns 0 both for a NUL and for a character with no mapping; the c == 0
        // test tells them apart, so a real NUL is kept.
        out += (m || c == 0) ? static_cast<char>(m) : '?';
    }
    return out;
}
