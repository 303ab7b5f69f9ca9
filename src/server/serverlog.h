// The server's event log: one line per event on standard error, with the UTC
// time, so that journald or a terminal shows it as it happens. Never given a
// password or a hash.
#pragma once

#include "app/core/log.h" // ZELVIK_PRINTF

void serverLog(const char* format, ...) ZELVIK_PRINTF(1, 2);
// Lines are dropped while quiet (tests and benchmarks that flood on purpose).
void setServerLogQuiet(bool quiet);
