// The server's event log: one line per event on standard error, with the UTC
// time, so that journald or a terminal shows it as it happens. Never given a
// password or a hash.
#pragma once

#include "base/log.h" // ZELVIK_PRINTF

#include <string>

void serverLog(const char* format, ...) ZELVIK_PRINTF(1, 2);
// Lines are dropped while quiet (tests and benchmarks that flood on purpose).
void setServerLogQuiet(bool quiet);
// Several instances: every line names its instance ("" for none, the default).
void setServerLogInstance(const std::string& id);
