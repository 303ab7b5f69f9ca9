// The headless runner's command line; arguments are the input cut at NUL bytes.
#include "fuzzinput.h"

#include "args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = fuzz::splitAtNul(data, size);
    std::vector<const char*> argv{"zelvikfootball-sim"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    RunnerOptions options;
    std::string error;
    parseRunnerArgs(static_cast<int>(argv.size()), argv.data(), options, error);
    return 0;
}
