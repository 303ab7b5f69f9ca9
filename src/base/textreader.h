// The one way the simulation reads its text files (spells, the computer
// players' tuning): the whole file into memory with stdio, then words and
// numbers from it as `std::istream >>` would take them. No iostreams, so that
// the WebAssembly build of the match stays small.
#pragma once

#include <cstddef>
#include <string>

enum class TextFileResult { Ok, OpenFailed, ReadFailed, TooLarge };

// The whole file into text; at most maxBytes (a device or a runaway file
// is refused, not read forever). Why in words in *why when not Ok.
TextFileResult readTextFile(const std::string& path, std::string& text, std::size_t maxBytes,
                            std::string* why = nullptr);

// Words and numbers separated by white space. A read that fails leaves the
// reader failed, and every later read fails too; atEnd tells whether the text
// ran out (a clean end) rather than holding something that is not a number.
class TextReader {
public:
    explicit TextReader(std::string text) : text_(std::move(text)) {}

    bool word(std::string& out);
    bool word(char& out); // one character
    bool number(int& out);
    bool number(float& out);
    bool number(double& out);

    bool ok() const { return !failed_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    // The line of the next character, from 1.
    int line() const { return line_; }
    // The rest of the current line in pieces of at most maxPiece characters,
    // without its line end: false once the text is used up.
    bool linePiece(std::string& out, std::size_t maxPiece);

private:
    bool skipSpace();
    void take(std::size_t n);
    // The characters a number may be made of, as `>>` gathers them.
    std::string numberText(bool fraction);

    std::string text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool failed_ = false;
};
