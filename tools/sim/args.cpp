/*
 * Parses the headless runner's command line into RunnerOptions. The local parsers accept only
 * complete, finite numbers, unsigned integers written with digits, the flags 0 and 1 and kicks of
 * exactly four fields. parseRunnerArgs changes only the options named, so defaults set earlier,
 * such as by useDataFolder, stay unless an option overrides them. Each option may appear in
 * --name=value or --name value form, later values replace earlier ones and kicks accumulate. The
 * checks that tie options together run once every argument has been read.
 */
#include "args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool parseDouble(const std::string& text, double& value) {
    // strtod would skip leading whitespace, so it is refused here to demand the whole text be the
    // number.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Trailing characters, overflow such as "1e999" and values like "inf" or "nan" that strtod
    // accepts are all refused; on refusal value is left as it was.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool parseIndex(const std::string& text, long& value) {
    // The first character must be a digit, so signs and whitespace are refused: "-1" and "+3"
    // fail, "10" passes; the range of the index is not checked here.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    value = v;
    return true;
}

bool parseKick(const std::string& text, ScriptedKick& kick) {
    std::string fields[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = text.find(':', start);
        // A colon must follow each of the first three fields and none the fourth: "1.5:10:3:-2"
        // gives four fields, while "1:2:3" fails at the third field and "1:2:3:4:5" at the fourth.
        if ((colon == std::string::npos) != (i == 3))
            return false;
        fields[i] = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // After the last field colon is npos and start wraps around, but the loop ends before
        // start is used again.
        start = colon + 1;
    }
    return parseDouble(fields[0], kick.t) && parseIndex(fields[1], kick.index) &&
           parseDouble(fields[2], kick.vx) && parseDouble(fields[3], kick.vy);
}

bool parseFlag(const std::string& text, bool& value) {
    // Only the exact texts 0 and 1 are flags; "true" or " 1" are refused.
    if (text == "0" || text == "1") {
        value = text == "1";
        return true;
    }
    return false;
}

} // namespace

const char* runnerUsage() {
    return "usage: zelvikfootball-sim [--form PATH] [--arr PATH] [--magic PATH] [--intellect PATH]\n"
           "                          [--restitution E] [--mu MU] [--friction 0|1] [--ai 0|1]\n"
           "                          [--dt SECONDS] [--until SECONDS] [--kick T:I:VX:VY]...\n"
           "                          [--events] [--states-every SECONDS]\n"
           "       zelvikfootball-sim --replay FILE [--verify] [--states-every SECONDS] [--form PATH] [--arr "
           "PATH]\n";
}

std::string runnerHelp() {
    return "Usage: zelvikfootball-sim [OPTION]...\n"
           "Plays a training match of ZelvikFootball without a window: loads a field and an\n"
           "arrangement, applies the scripted kicks, runs the physics and the training rules\n"
           "and prints events and states as JSON lines (17 significant digits).\n"
           "\n"
           "Exit status:\n"
           "  0 after the run, 2 for a bad argument or an unreadable file; with --replay\n"
           "  1 for a record that cannot be read or replayed, or that --verify finds different.\n"
           "\n"
           "Options:\n"
           "  --form PATH           field file (default Data/playgrounds/default.form)\n"
           "  --arr PATH            arrangement file (default Data/arrangements/default.arr)\n"
           "  --magic PATH          spell file (default Data/Magic/Magic.txt)\n"
           "  --intellect PATH      computer-player tuning (default Data/playgrounds/default.intellect)\n"
           "  --restitution E       collision restitution, above -1 (default 1.0)\n"
           "  --mu MU               friction coefficient (default 15)\n"
           "  --friction 0|1        rolling friction of the ball (default 1)\n"
           "  --ai 0|1              computer players move their pieces (default 1)\n"
           "  --dt SECONDS          length of one pass (default 0.01)\n"
           "  --until SECONDS       match time to stop at (default 10)\n"
           "  --kick T:I:VX:VY      at time T give piece I (0-10, 10 the ball) the velocity\n"
           "                        (VX, VY); may be given many times\n"
           "  --events              print every contact and goal as it happens\n"
           "  --states-every SECONDS  print the pieces' states at this interval\n"
           "  --replay FILE         replay a server's match record (.zfr) instead: the match is\n"
           "                        played again from its start positions and kicks; with\n"
           "                        --states-every the states print as zelvikfootball-bot's\n"
           "                        {\"ev\":\"state\",...} lines. The field and arrangement must be\n"
           "                        the files the match was played on (by default those the\n"
           "                        record names, beside the default field and arrangement)\n"
           "  --verify              with --replay: every keyframe and goal of the record must\n"
           "                        come out of the replay to the last bit\n"
           "  --help                print this help and exit\n"
           "  --version             print the version and exit\n"
           "\n"
           "Files:\n"
           "  Default paths are relative to the working directory; an installed program\n"
           "  reads the defaults from the installed game's Data folder instead.\n";
}

void useDataFolder(RunnerOptions& o, const std::string& folder) {
    o.form = folder + "playgrounds/default.form";
    o.arr = folder + "arrangements/default.arr";
    o.magic = folder + "Magic/Magic.txt";
    o.intellect = folder + "playgrounds/default.intellect";
}

bool parseRunnerArgs(int argc, const char* const* argv, RunnerOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        const std::size_t eq = name.find('=');
        // Only arguments starting with -- are split at '=', so "-h=x" stays whole and is reported
        // as unknown.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // These options set their flag and parsing goes on, so a later bad argument still fails
        // the whole line even after --help.
        if (name == "--events" || name == "--help" || name == "-h" || name == "--version" ||
            name == "--verify") {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
            if (name == "--events")
                o.events = true;
            else if (name == "--verify")
                o.verify = true;
            else if (name == "--version")
                o.version = true;
            else
                o.help = true;
            continue;
        }
        // Options in this list always take a value, from after '=' or from the next argument.
        static const char* const withValue[] = {
            "--form", "--arr", "--magic", "--intellect", "--restitution",  "--mu",    "--friction",
            "--ai",   "--dt",  "--until", "--kick",      "--states-every", "--replay"};
        bool known = false;
        for (const char* w : withValue)
            known = known || name == w;
        if (!known) {
            error = "unknown argument: " + std::string(argv[i]);
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken as the value even when it looks like an option: "--form
            // --arr" sets form to "--arr".
            value = argv[++i];
        }
        const std::string bad = "bad value for " + name + ": '" + value + "'";
        if (name == "--replay") {
            if (value.empty()) {
                error = "--replay needs a path";
                return false;
            }
            o.replay = value;
        } else if (name == "--form" || name == "--arr" || name == "--magic" || name == "--intellect") {
            // An empty path, as from "--form=", is refused; the Given flags record that the file
            // was named on the command line.
            if (value.empty()) {
                error = name + " needs a path";
                return false;
            }
            if (name == "--form") {
                o.form = value;
                o.formGiven = true;
            } else if (name == "--arr") {
                o.arr = value;
                o.arrGiven = true;
            } else if (name == "--magic") {
                o.magic = value;
                o.magicGiven = true;
            } else {
                o.intellect = value;
                o.intellectGiven = true;
            }
        } else if (name == "--restitution") {
            // At -1 or below a contact can never separate.
            if (!parseDouble(value, o.restitution) || !(o.restitution > -1.0)) {
                error = bad + " (a number above -1)";
                return false;
            }
        } else if (name == "--mu") {
            if (!parseDouble(value, o.mu)) {
                error = bad + " (a number)";
                return false;
            }
        } else if (name == "--friction" || name == "--ai") {
            // The flag to fill is chosen by the option's name; each of the two options reaches
            // this branch.
            if (!parseFlag(value, name == "--ai" ? o.ai : o.friction)) {
                error = bad + " (0 or 1)";
                return false;
            }
        } else if (name == "--dt") {
            double d = 0.0;
            // The check is made after rounding to float, since dt is stored as float: 1e-50 rounds
            // to 0 and 1e39 to infinity, and both are refused.
            if (!parseDouble(value, d) || !(static_cast<float>(d) > 0.0f) ||
                !std::isfinite(static_cast<float>(d))) {
                error = bad + " (seconds above 0)";
                return false;
            }
            o.dt = static_cast<float>(d);
        } else if (name == "--until") {
            // Any finite number is accepted, including zero and negative times.
            if (!parseDouble(value, o.until)) {
                error = bad + " (seconds)";
                return false;
            }
        } else if (name == "--states-every") {
            if (!parseDouble(value, o.statesEvery) || !(o.statesEvery > 0.0)) {
                error = bad + " (seconds above 0)";
                return false;
            }
        } else if (name == "--kick") {
            ScriptedKick kick;
            if (!parseKick(value, kick)) {
                error = bad + " (T:I:VX:VY with a time, a piece index and two numbers)";
                return false;
            }
            // Kicks are kept in command-line order; nothing here sorts them by time.
            o.kicks.push_back(kick);
        }
    }
    // Checked after the loop, so --verify may come before or after --replay.
    if (o.verify && o.replay.empty()) {
        error = "--verify goes with --replay";
        return false;
    }
    // The clock must still move at the stop time, or the run would never end.
    if (o.until > 0.0 && !(o.until + static_cast<double>(o.dt) > o.until)) {
        error = "--dt is too small to reach --until";
        return false;
    }
    return true;
}
