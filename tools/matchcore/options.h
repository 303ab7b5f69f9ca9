// Command line of the match core runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CoreOptions {
    std::string data = "Data";
    std::vector<uint64_t> seeds;
    double until = 600.0;
    bool digest = false; // one summary line a seed instead of the states
    bool help = false;
};

// Fills options from argv; on a bad argument returns false with a message.
bool parseCoreArgs(int argc, const char* const* argv, CoreOptions& options, std::string& error);

const char* coreUsage();
