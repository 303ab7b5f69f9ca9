// zelvikfootball-bot: a headless network client for tests, benchmarks and
// sparring.
#include <cstdio>
#include <string>

#include "bot.h"
#include "botargs.h"

int main(int argc, char** argv)
{
    BotOptions options;
    std::string error;
    if (!parseBotArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "zelvikfootball-bot: %s\n%s", error.c_str(), botUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(botUsage(), stdout);
        return 0;
    }
    Bot bot(options, stdout);
    return bot.run();
}
