// A match record played again, for the game's replay viewer: the record and
// the field it was played on are checked, the match is played from the start
// pieces and the stamped kicks, and the viewer moves it to any moment. A seek
// starts from the nearest state kept at or before the moment (one every
// keyframe of the record, checked against its hash on the way), so that a
// jump costs at most a few seconds of play. No SDL, no OpenGL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"
#include "sim/match.h"

class ReplayPlayer {
public:
    // The record in a file or in memory, and the field and arrangement files
    // (their hashes must be the record's). A record of a chosen field and
    // formation is played on the files of those names beside these. False with a message a player can
    // read: not a record, corrupt, another physics version, another field.
    bool open(const std::string& path, const std::string& form, const std::string& arrangement,
              std::string& error);
    bool openBytes(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& form,
                   const std::string& arrangement, std::string& error);

    const record::Header& header() const { return record_.header; }
    // The match time of the last entry (the end, for a whole record).
    double duration() const { return duration_; }
    // A warning worth showing beside a record that opened (cut short, no end,
    // a keyframe the replay does not match); empty otherwise.
    const std::string& warning() const { return warning_; }

    // The match brought to exactly t (clamped to 0..duration).
    void seek(double t);
    double time() const { return time_; }
    // The running world at time(), and the match's kick-off world.
    const World& world() const { return match_->world(); }
    const World& kickOff() const { return match_->kickOff(); }
    // The score the server counted by time().
    uint32_t hostScore() const;
    uint32_t guestScore() const;

private:
    bool start(const std::string& name, const std::string& form, const std::string& arrangement,
               std::string& error);

    record::Record record_;
    std::unique_ptr<Match> match_;
    // States kept for seeking, by time, from the start on.
    std::vector<std::pair<double, Match::Snapshot>> kept_;
    double duration_ = 0.0;
    double time_ = 0.0;
    std::string warning_;
};
