// Command line of the headless match runner.
#pragma once

#include <string>
#include <vector>

#include "sim/intellect.h"

struct ScriptedKick {
    double t = 0.0; // applied before the first pass starting at or after t
    long index = 0;
    double vx = 0.0;
    double vy = 0.0;
};

struct RunnerOptions {
    std::string form = "Data/playgrounds/default.form";
    std::string arr = "Data/arrangements/default.arr";
    std::string magic = "Data/Magic/Magic.txt";
    std::string intellect = defaultIntellectPath;
    // A spell or tuning file named on the command line must be readable; the
    // default ones may be absent, as in the game (no spells, default tuning).
    bool magicGiven = false;
    bool intellectGiven = false;
    double restitution = 1.0;
    double mu = 15.0;
    bool friction = true;
    bool ai = true;
    float dt = 0.01f;
    double until = 10.0;
    std::vector<ScriptedKick> kicks;
    bool events = false;
    double statesEvery = 0.0; // 0: only the final states line
    bool help = false;
    bool version = false;
    // A match record to replay instead of a training match, and whether to
    // check its keyframes and goals against the replay.
    std::string replay;
    bool verify = false;
    bool formGiven = false, arrGiven = false;
};

// Points the default field, arrangement, spell and tuning files into another
// Data folder (given with its trailing slash), e.g. an installed game's.
void useDataFolder(RunnerOptions& options, const std::string& folder);

// Fills options from argv; on a bad argument returns false with a message.
bool parseRunnerArgs(int argc, const char* const* argv, RunnerOptions& options, std::string& error);

const char* runnerUsage();
// The usage line followed by what the program does and every option.
std::string runnerHelp();
