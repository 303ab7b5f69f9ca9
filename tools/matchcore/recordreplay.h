// Replays a match record (as the server writes it, or --write-record) and
// writes the same lines as a scripted match; every keyframe must equal the
// replay to the last bit. Reads the record without its hash check, which
// needs libsodium: the keyframes are compared whole instead.
#pragma once

#include <string>

#include "statewriter.h"

// False with the reason (a bad or foreign record, missing files, an entry the
// match refuses, a keyframe that differs).
bool replayRecord(const std::string& path, const std::string& data, StateWriter& out, std::string& error);
