// Runs a training match without a window, as the game scene would pass by
// pass, and prints events and states as JSON lines.
#pragma once

#include <cstdio>
#include <string>

#include "args.h"

// Returns the process exit code: 0 after a run, 2 when a file is bad (the
// message is on err).
int runMatch(const RunnerOptions& options, std::FILE* out, std::FILE* err);
