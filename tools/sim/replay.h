// Replays a server's match record without a window.
#pragma once

#include <cstdio>

#include "args.h"

// The exit code: 0 after the replay (and, with verify, every keyframe and
// goal agreeing), 1 for a record that cannot be read or replayed or that
// differs, 2 for an unreadable field or arrangement file.
int runReplay(const RunnerOptions& options, std::FILE* out, std::FILE* err);
