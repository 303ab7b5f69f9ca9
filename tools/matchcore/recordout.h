// Writes a scripted match as the server records a network match, so that
// every build can be shown to replay a record the same way. Native builds
// only: the record's writer hashes with libsodium.
#pragma once

#include <string>

#include "record/record.h"
#include "scriptedmatch.h"

class RecordOut : public MatchRecorder {
public:
    // The field and formation files the match is played on: their hashes go
    // into the header.
    bool open(const std::string& path, const std::string& form, const std::string& arr, const World& kickOff,
              std::string& error);

    void taken(const ScriptAction& action) override;
    void keyframe(double t, const World& world) override;
    void end(double t, const Match& match) override;

private:
    record::Writer writer_;
};
