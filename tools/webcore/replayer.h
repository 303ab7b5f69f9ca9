// A record replayed for a viewer that jumps about in it: the match is played
// once through on opening, keeping its state at every keyframe (each checked
// against the record to the last bit), so that a seek restarts from the
// nearest one before it instead of from the kick-off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/record.h"
#include "sim/match.h"

class Replayer {
public:
    // dataDir holds the field, arrangement and spell files the record names.
    explicit Replayer(std::string dataDir) : data_(std::move(dataDir)) {}

    // False with the reason: not a record, another physics version, files
    // missing, an entry the match refuses, a keyframe that differs.
    bool open(const uint8_t* bytes, std::size_t n, std::string& error);

    const record::Record& record() const { return record_; }
    double end() const { return end_; }
    double time() const { return now_; }
    std::size_t keyframes() const { return keys_.size() - 1; }

    // To match time t (clamped to the record): straight on when t is a
    // little ahead, else from the last keyframe at or before t.
    void seek(double t);

    const World& world() const { return match_->world(); }
    const World& kickOff() const { return match_->kickOff(); }
    const std::vector<SpellEffect>& effects() const { return match_->effects(); }
    int score(int side) const { return side == 1 ? match_->score1() : match_->score2(); }

private:
    void advance(double t);

    std::string data_;
    record::Record record_;
    std::unique_ptr<Match> match_;
    // The kick-off first, then one per keyframe, in time order.
    std::vector<std::pair<double, Match::Snapshot>> keys_;
    double end_ = 0.0;
    double now_ = 0.0;
};
