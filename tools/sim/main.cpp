// zelvikfootball-sim: plays a training match headless and prints JSON lines.
#include <cstdio>
#include <string>

#include "args.h"
#include "runner.h"

int main(int argc, char** argv)
{
    RunnerOptions options;
    std::string error;
    if (!parseRunnerArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "zelvikfootball-sim: %s\n%s", error.c_str(), runnerUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(runnerUsage(), stdout);
        return 0;
    }
    return runMatch(options, stdout, stderr);
}
