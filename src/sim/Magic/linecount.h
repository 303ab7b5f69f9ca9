// A stream buffer that reads through another and counts the lines it has
// passed, so that a reader of words can say where a bad value stood.
#pragma once

#include <streambuf>

class LineCountingBuf : public std::streambuf {
public:
    explicit LineCountingBuf(std::streambuf* source) : source_(source) {}
    // The line of the next character, from 1.
    int line() const { return line_; }

protected:
    int_type underflow() override { return source_->sgetc(); }
    int_type uflow() override {
        const int_type c = source_->sbumpc();
        if (c == traits_type::to_int_type('\n'))
            ++line_;
        return c;
    }

private:
    std::streambuf* source_;
    int line_ = 1;
};
