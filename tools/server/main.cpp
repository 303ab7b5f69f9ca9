// zelvikfootball-server: the game server for network play. Everything but the
// command line lives in the zf_server library.
#include "base/rundir.h"
#include "server/admin.h"
#include "server/backup.h"
#include "server/config.h"
#include "server/server.h"
#include "server/serverlog.h"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // Commands an operator runs beside a running server.
    if (argc > 1 && std::string(argv[1]) == "backup")
        return backupCommand(argc - 2, argv + 2);
    if (argc > 1 && std::string(argv[1]) == "admin")
        return adminCommand(argc - 2, argv + 2);
    ServerConfig config;
    // Installed, the pages are the installed ones, wherever the server is
    // started from.
    const std::string share = installedShareDir(programDirectory());
    if (!share.empty())
        config.webRoot = share + "/web";
    ConfigResult r = parseServerArgs(argc, argv, config);
    if (r.kind == ConfigResult::Help) {
        std::fputs(r.message.c_str(), stdout);
        return 0;
    }
    if (r.kind == ConfigResult::Error) {
        std::fprintf(stderr, "zelvikfootball-server: %s\n", r.message.c_str());
        return 2;
    }
    // A peer that vanishes mid-write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    Server server(config);
    std::string error;
    if (!server.start(error)) {
        serverLog("cannot start: %s", error.c_str());
        return 1;
    }
    server.run();
    return 0;
}
