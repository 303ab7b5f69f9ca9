// A TCP connection attempt with a time limit, for telling whether a server answers.
#pragma once

#include <string>

// True when a TCP connection to host:port opens within timeoutMs (it is closed
// again at once). On failure, error holds the reason.
bool probeServer(const std::string& host, const std::string& port, int timeoutMs, std::string& error);
