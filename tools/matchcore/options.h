// Command line of the match core runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CoreOptions {
    std::string data = "Data";
    std::vector<uint64_t> seeds;
    double until = 600.0;
    bool digest = false;     // one summary line a seed instead of the states
    std::string record;      // a record to replay instead of the scripts
    std::string writeRecord; // the one script's match written as a record
    bool help = false;
};

// Fills options from argv; on a bad argument returns false with a message.
bool parseCoreArgs(int argc, const char* const* argv, CoreOptions& options, std::string& error);

const char* coreUsage();
