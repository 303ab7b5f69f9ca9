// zelvikfootball-bot: a headless network client for tests, benchmarks and
// sparring.
#include <cstdio>
#include <string>

#include "base/rundir.h"
#include "bot.h"
#include "botargs.h"

int main(int argc, char** argv) {
    BotOptions options;
    // Installed, the field and the kick-off are the installed game's, wherever
    // the bot is started from.
    const std::string share = installedShareDir(programDirectory());
    if (!share.empty())
        options.data = share + "/Data";
    std::string error;
    if (!parseBotArgs(argc, argv, options, error)) {
        std::fprintf(stderr,
                     "zelvikfootball-bot: %s\nTry 'zelvikfootball-bot --help' for more information.\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(botUsage(), stdout);
        return 0;
    }
    Bot bot(options, stdout);
    return bot.run();
}
