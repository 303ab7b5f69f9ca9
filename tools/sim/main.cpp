// zelvikfootball-sim: plays a training match headless and prints JSON lines.
#include <cstdio>
#include <string>

#include "args.h"
#include "base/rundir.h"
#include "replay.h"
#include "runner.h"

int main(int argc, char** argv) {
    RunnerOptions options;
    // Installed, the default files are the installed game's, wherever the
    // program is started from.
    const std::string share = installedShareDir(programDirectory());
    if (!share.empty())
        useDataFolder(options, share + "/Data/");
    std::string error;
    if (!parseRunnerArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "zelvikfootball-sim: %s\n%s", error.c_str(), runnerUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(runnerHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zelvikfootball-sim %s\n", gameVersion());
        return 0;
    }
    if (!options.replay.empty())
        return runReplay(options, stdout, stderr);
    return runMatch(options, stdout, stderr);
}
