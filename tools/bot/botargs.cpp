#include "botargs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool number(const char* text, double& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseKick(const std::string& text, BotKick& k)
{
    std::string parts[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = text.find(':', start);
        if ((i < 3) != (colon != std::string::npos))
            return false;
        parts[i] = text.substr(start, i < 3 ? colon - start : std::string::npos);
        start = colon + 1;
    }
    double index;
    if (!number(parts[0].c_str(), k.t) || !number(parts[1].c_str(), index) || !number(parts[2].c_str(), k.vx) ||
        !number(parts[3].c_str(), k.vy))
        return false;
    if (k.t < 0 || index != std::floor(index) || index < 0 || index > 9)
        return false;
    k.index = static_cast<int>(index);
    return true;
}

} // namespace

const char* botUsage()
{
    return "usage: zelvikfootball-bot --server HOST:PORT --login NAME --password PW\n"
           "                          [--invite NAME | --accept NAME] [--kick T:I:VX:VY]...\n"
           "                          [--play] [--states-every S] [--until SECONDS]\n"
           "  --invite NAME     invite NAME as soon as it is online (this bot hosts)\n"
           "  --accept NAME     wait for NAME's invitation and accept it\n"
           "  --kick T:I:VX:VY  kick own piece I (0-9) with velocity (VX, VY) at match time T\n"
           "  --play            kick like a simple computer player\n"
           "  --states-every S  print all 11 pieces at match times S, 2S, 3S, ...\n"
           "  --until SECONDS   stop at this match time (or after this long without a match)\n"
           "Prints one JSON line per message handled. Exit status: 0 at the end of the match\n"
           "or at --until, 1 when refused or disconnected, 2 on bad arguments.\n";
}

bool parseBotArgs(int argc, const char* const* argv, BotOptions& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        } else if (a == "--server") {
            if (!value(v))
                return false;
            const std::string s = v;
            const std::size_t colon = s.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size()) {
                error = "--server wants HOST:PORT, not " + s;
                return false;
            }
            o.host = s.substr(0, colon);
            o.port = s.substr(colon + 1);
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                o.host = o.host.substr(1, o.host.size() - 2);
            double port;
            if (!number(o.port.c_str(), port) || port < 1 || port > 65535 || port != std::floor(port)) {
                error = "--server: bad port " + o.port;
                return false;
            }
        } else if (a == "--login") {
            if (!value(v))
                return false;
            o.login = v;
        } else if (a == "--password") {
            if (!value(v))
                return false;
            o.password = v;
        } else if (a == "--invite") {
            if (!value(v))
                return false;
            o.invite = v;
        } else if (a == "--accept") {
            if (!value(v))
                return false;
            o.accept = v;
        } else if (a == "--kick") {
            if (!value(v))
                return false;
            BotKick k;
            if (!parseKick(v, k)) {
                error = std::string("--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not ") + v;
                return false;
            }
            o.kicks.push_back(k);
        } else if (a == "--play") {
            o.play = true;
        } else if (a == "--states-every") {
            if (!value(v))
                return false;
            if (!number(v, o.statesEvery) || !(o.statesEvery > 0)) {
                error = std::string("--states-every wants a positive number of seconds, not ") + v;
                return false;
            }
        } else if (a == "--until") {
            if (!value(v))
                return false;
            if (!number(v, o.until) || !(o.until > 0)) {
                error = std::string("--until wants a positive number of seconds, not ") + v;
                return false;
            }
        } else {
            error = "unknown argument " + a;
            return false;
        }
    }
    if (o.host.empty() || o.login.empty() || o.password.empty()) {
        error = "--server, --login and --password are required";
        return false;
    }
    if (!o.invite.empty() && !o.accept.empty()) {
        error = "--invite and --accept exclude each other";
        return false;
    }
    return true;
}
