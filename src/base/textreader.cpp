/*
 * Loads a file whole into a string and then parses it from front to back. readTextFile fills the
 * buffer, and a TextReader walks it with pos_, counting lines as take passes newlines. Every token
 * read goes through skipSpace, which also marks the reader failed at the end of the text, so once
 * failed_ is set each later read returns false at once. A number is first gathered as text by
 * numberText and only then converted, so a bad token fails the whole read instead of being partly
 * used.
 */
#include "base/textreader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// This deleter closes the FILE on every return path of readTextFile.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

TextFileResult readTextFile(const std::string& path, std::string& text, std::size_t maxBytes,
                            std::string* why) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (why)
            *why = "cannot open " + path;
        return TextFileResult::OpenFailed;
    }
    text.clear();
    char buf[16384];
    for (;;) {
        // The file is read in 16 KiB chunks. A chunk shorter than the buffer means end of file or
        // an error, and ferror tells the two apart below.
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        // The size is checked before appending, so text never exceeds maxBytes. With maxBytes 10,
        // an 11-byte file's first chunk gives 0 + 11 > 10 and TooLarge, while a file of exactly 10
        // bytes is accepted.
        if (text.size() + n > maxBytes) {
            if (why)
                *why = path + " is larger than " + std::to_string(maxBytes) + " bytes";
            // Once the file has opened, every failure leaves text empty.
            text.clear();
            return TextFileResult::TooLarge;
        }
        text.append(buf, n);
        if (n < sizeof buf)
            break;
    }
    if (std::ferror(f.get())) {
        if (why)
            *why = "cannot read " + path;
        text.clear();
        return TextFileResult::ReadFailed;
    }
    return TextFileResult::Ok;
}

void TextReader::take(std::size_t n) {
    // Every advance goes through here, so line_ always matches the newlines passed; it stops at
    // the end of the text.
    for (std::size_t i = 0; i < n && pos_ < text_.size(); ++i)
        if (text_[pos_++] == '\n')
            ++line_;
}

bool TextReader::skipSpace() {
    if (failed_)
        return false;
    while (pos_ < text_.size() && isSpace(text_[pos_]))
        take(1);
    // Reaching the end while looking for a token counts as a failure, and atEnd then reports it as
    // a clean end.
    if (pos_ >= text_.size()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool TextReader::word(std::string& out) {
    if (!skipSpace())
        return false;
    const std::size_t start = pos_;
    std::size_t end = pos_;
    // A word runs to the next white space or the end of the text, so punctuation stays part of it.
    while (end < text_.size() && !isSpace(text_[end]))
        ++end;
    out.assign(text_, start, end - start);
    take(end - start);
    return true;
}

bool TextReader::word(char& out) {
    if (!skipSpace())
        return false;
    // skipSpace has already made sure that pos_ is inside text_.
    out = text_[pos_];
    take(1);
    return true;
}

// A sign, digits and, for a fraction, a point, digits and an exponent.
std::string TextReader::numberText(bool fraction) {
    std::size_t end = pos_;
    auto digits = [&] {
        while (end < text_.size() && isDigit(text_[end]))
            ++end;
    };
    // At most one sign is taken. With fraction, "-12.5e3" is gathered whole; for an int only "-12"
    // is taken, and the rest stays for the next read.
    if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
        ++end;
    digits();
    if (fraction) {
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            digits();
        }
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
                ++end;
            digits();
        }
    }
    // The gathered characters are consumed even when they turn out not to be a number, since the
    // reader is failed in that case anyway.
    std::string s(text_, pos_, end - pos_);
    take(end - pos_);
    return s;
}

bool TextReader::number(int& out) {
    if (!skipSpace())
        return false;
    const std::string s = numberText(false);
    char* end = nullptr;
    errno = 0;
    // strtol is never called on an empty token. A lone sign is gathered but leaves end at its
    // start, so *end is not NUL and the read fails; "12abc" succeeds as 12 and leaves "abc" for
    // the next read.
    const long v = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0') {
        out = 0;
        failed_ = true;
        return false;
    }
    if (errno == ERANGE || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) {
        // An out-of-range value is clamped to the int limit of its sign and the read still fails:
        // "99999999999" sets out to INT_MAX.
        out = v < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        failed_ = true;
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool TextReader::number(float& out) {
    if (!skipSpace())
        return false;
    const std::string s = numberText(true);
    char* end = nullptr;
    errno = 0;
    const float v = s.empty() ? 0.0f : std::strtof(s.c_str(), &end);
    if (s.empty() || *end != '\0') {
        out = 0.0f;
        failed_ = true;
        return false;
    }
    // Only overflow to infinity fails, clamping out to the largest finite float of that sign;
    // ERANGE from underflow keeps the small result.
    if (errno == ERANGE && std::isinf(v)) {
        out = v < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
        failed_ = true;
        return false;
    }
    out = v;
    return true;
}

bool TextReader::number(double& out) {
    if (!skipSpace())
        return false;
    const std::string s = numberText(true);
    char* end = nullptr;
    errno = 0;
    const double v = s.empty() ? 0.0 : std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') {
        out = 0.0;
        failed_ = true;
        return false;
    }
    // The same overflow rule as for float, here with double limits.
    if (errno == ERANGE && std::isinf(v)) {
        out = v < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
        failed_ = true;
        return false;
    }
    out = v;
    return true;
}

bool TextReader::linePiece(std::string& out, std::size_t maxPiece) {
    // Unlike the token reads, this does not skip white space; it fails only when the reader is
    // already failed or at the end.
    if (failed_ || pos_ >= text_.size())
        return false;
    std::size_t end = pos_;
    // Stops at the newline or after maxPiece characters. With maxPiece 4, "abcdef\n" gives "abcd",
    // then "ef" on the next call, which also consumes the newline; an empty line gives "" and
    // consumes its newline.
    while (end < text_.size() && text_[end] != '\n' && end - pos_ < maxPiece)
        ++end;
    out.assign(text_, pos_, end - pos_);
    take(end - pos_);
    // The newline is consumed only when this piece reached it, so a line cut off by maxPiece
    // continues on the next call.
    if (pos_ < text_.size() && text_[pos_] == '\n')
        take(1);
    return true;
}
