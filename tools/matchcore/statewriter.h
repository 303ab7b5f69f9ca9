// Writes a match's pieces and events as lines of 64-bit patterns, so that
// two builds agree only when every bit does; or keeps just a digest of those
// lines, for timing the match without the printing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/match.h"

class StateWriter {
public:
    // out null: digest only.
    explicit StateWriter(std::FILE* out) : out_(out) {}

    // The first line of a match: "seed N" or "record PATH".
    void header(const std::string& what);
    // Every piece: position, velocity, spin, turn, orientation.
    void states(const char* why, double t, const World& world);
    void event(const MatchEvent& e);
    void action(const char* what, double t, uint64_t id, bool taken);

    uint64_t lines() const { return lines_; }
    uint64_t digest() const { return digest_; }

private:
    void add(const char* format, ...);
    void addDouble(double v);
    void endLine();

    std::FILE* out_;
    std::string line_;
    uint64_t lines_ = 0;
    uint64_t digest_ = 0xcbf29ce484222325ull; // FNV-1a
};
