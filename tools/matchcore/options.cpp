/*
 * Reads the match core's command line into CoreOptions. Each flag is checked as it is read, and
 * the combination of modes is checked after the loop. Numbers go through strtoull and strtod only
 * after a leading-digit check. Errors come back as a message rather than being printed, so the
 * caller decides the exit.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The longest match a run may ask for: ten hours of match time.
constexpr double kMaxUntil = 36000.0;

// The leading-digit check matters because strtoull skips spaces and accepts a minus sign, which
// would wrap "-1" to 2^64-1. Trailing text fails the *end test, and "18446744073709551616" fails
// with ERANGE.
bool parseSeed(const std::string& text, uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    // errno is cleared first because strtoull only sets it on failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    value = v;
    return true;
}

bool parseUntil(const std::string& text, double& value) {
    // Requiring a digit first refuses ".5", "-1", "+3", "nan" and "inf", while "0.5" and "1e3"
    // pass.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The negated test also refuses NaN, and "0" parses but fails v > 0.
    if (*end != '\0' || !(v > 0.0 && v <= kMaxUntil))
        return false;
    value = v;
    return true;
}

} // namespace

const char* coreUsage() {
    return "usage: zelvikfootball-matchcore [--data DIR] [--until SECONDS] [--digest] --seed N...\n"
           "       zelvikfootball-matchcore [--data DIR] [--digest] --record FILE\n"
           "       zelvikfootball-matchcore [--data DIR] [--until SECONDS] --seed N --write-record FILE\n"
           "Plays scripted network matches and prints every piece's state as 64-bit patterns at\n"
           "every event, every action and every 0.5 s; builds that agree print the same lines.\n"
           "  --data DIR       the game's Data folder (default Data)\n"
           "  --until SECONDS  match time to play, up to 36000 (default 600)\n"
           "  --digest         print a line count and a digest of the lines per seed instead\n"
           "  --seed N         a script; give several to play several matches\n"
           "  --record FILE    replay a match record; every keyframe must agree to the last bit\n"
           "  --write-record FILE  write the script's match, played on time on the default\n"
           "                   pieces, as a record (native builds only)\n";
}

bool parseCoreArgs(int argc, const char* const* argv, CoreOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argv entry as the flag's value and moves i past it; a flag given last has
        // no value and fails.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--digest") {
            o.digest = true;
        } else if (arg == "--data") {
            if (!value(o.data))
                return false;
            // value accepts an empty argument such as '', so emptiness is checked here.
            if (o.data.empty()) {
                error = "--data needs a folder";
                return false;
            }
        } else if (arg == "--seed") {
            uint64_t seed = 0;
            if (!value(v))
                return false;
            if (!parseSeed(v, seed)) {
                error = "--seed wants a whole number from 0 to 2^64-1, not '" + v + "'";
                return false;
            }
            // Seeds are kept in order, repeats included, so a repeated seed plays the same match
            // twice.
            o.seeds.push_back(seed);
        } else if (arg == "--record" || arg == "--write-record") {
            // Both flags share one branch and write into the field the flag names. A flag given
            // twice keeps its later value, as --data and --until do.
            std::string& path = arg == "--record" ? o.record : o.writeRecord;
            if (!value(path))
                return false;
            if (path.empty()) {
                error = arg + " needs a file";
                return false;
            }
        } else if (arg == "--until") {
            if (!value(v))
                return false;
            if (!parseUntil(v, o.until)) {
                error = "--until wants seconds above 0 and at most 36000, not '" + v + "'";
                return false;
            }
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    // Help skips the checks below, so --help with any other flags still succeeds.
    if (o.help)
        return true;
    // A replay excludes seeds and record writing; otherwise at least one seed is needed, and
    // exactly one when a record is written.
    if (!o.record.empty()) {
        if (!o.seeds.empty() || !o.writeRecord.empty()) {
            error = "--record replays a record: no --seed, no --write-record";
            return false;
        }
        return true;
    }
    if (o.seeds.empty()) {
        error = "give at least one --seed";
        return false;
    }
    if (!o.writeRecord.empty() && o.seeds.size() != 1) {
        error = "--write-record writes one match: give one --seed";
        return false;
    }
    return true;
}
