// zelvikfootball-netproxy: puts a slow, jittery or breakable line between a
// game and its server, for tests.
#include <cstdio>
#include <exception>
#include <string>

#include "events.h"
#include "proxy.h"
#include "proxyoptions.h"

int main(int argc, char** argv) {
    ProxyOptions options;
    std::string error;
    // Parsing stops with success at -h or --help, so help is shown even when required options are
    // missing, unless a bad argument comes first; bad arguments exit with 2.
    if (!parseProxyArgs(argc, argv, options, error)) {
        std::fprintf(
            stderr,
            "zelvikfootball-netproxy: %s\nTry 'zelvikfootball-netproxy --help' for more information.\n",
            error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(proxyUsage(), stdout);
        return 0;
    }
    // Exceptions from building or running the proxy exit with 1, the same as a failure to open.
    try {
        Events events(stdout);
        Proxy proxy(options, events);
        if (!proxy.open(error)) {
            std::fprintf(stderr, "zelvikfootball-netproxy: %s\n", error.c_str());
            return 1;
        }
        // Blocks until a signal or quit stops the event loop.
        proxy.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvikfootball-netproxy: %s\n", e.what());
        return 1;
    }
    return 0;
}
