// zelvikfootball-settings: writes config.ini in the game's run directory with every
// setting of the game. Lines already in the file are kept (comments too);
// arguments of the form key=value change values. Prints what it wrote.
#include "app/core/properties.h"
#include "app/core/settingsfile.h"
#include "base/rundir.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    std::vector<std::string> args;
    // Arguments are checked in order, and --help or --version ends the program as soon as it is
    // reached, even if an earlier argument would have been refused.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: zelvikfootball-settings [key=value...]\n"
                        "Writes %s, the settings of ZelvikFootball, with every key the game reads:\n"
                        "values already in the file are kept, key=value arguments change them, and\n"
                        "the rest get their defaults. Prints what it wrote. The game starts it when\n"
                        "%s is missing.\n\n"
                        "Exit status:\n"
                        "  0 when the file was written, 1 when it could not be, 2 for a bad argument.\n\n"
                        "Options:\n"
                        "  --help       print this help and exit\n"
                        "  --version    print the version and exit\n\n"
                        "Keys:\n",
                        settingsFileName, settingsFileName);
            // The key list comes from the same settingKeys table that decides which key=value
            // arguments are accepted.
            for (const SettingKey& k : settingKeys())
                std::printf("  %-13s %s (default %s)\n", k.key, k.meaning, k.defaultValue);
            std::printf("\nFiles:\n"
                        "  %s is written in the game's run directory: the working directory when\n"
                        "  run from a built checkout, $XDG_DATA_HOME/zelvikfootball\n"
                        "  (~/.local/share/zelvikfootball by default) when installed.\n",
                        settingsFileName);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zelvikfootball-settings %s\n", gameVersion());
            return 0;
        }
        // Anything else, including unknown options such as --foo, is kept as a key=value argument,
        // and mergeSettings reports it as not key=value or not a setting.
        args.push_back(argv[i]);
    }

    // Installed, the settings live in the player's run directory, wherever
    // this program is started from.
    RunDirectory runDir = enterRunDirectory(programDirectory(), false);
    if (!runDir.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], runDir.error.c_str());
        return 1;
    }

    std::string existing;
    // The result is not checked: whatever text ends up in existing, possibly none, is what the
    // merge starts from.
    readSettingsText(settingsFileName, existing);
    SettingsUpdate u = mergeSettings(existing, args);
    // Every refused argument is reported before giving up, and then nothing is written.
    for (const std::string& e : u.errors)
        std::fprintf(stderr, "%s: %s\n", argv[0], e.c_str());
    if (!u.errors.empty())
        return 2;

    std::string error;
    // The file text is built from the old text and the merged values; a failed write exits with 1.
    if (!writeSettingsText(settingsFileName, rewriteSettings(existing, u.values), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    // An empty run directory path shows the bare file name.
    std::string written = runDir.path.empty() ? settingsFileName : runDir.path + "/" + settingsFileName;
    std::printf("wrote %s:\n", written.c_str());
    // mergeSettings seeded every known key with its default, so each lookup here finds a value;
    // keys the game does not read are written but not listed.
    for (const SettingKey& k : settingKeys())
        std::printf("  %s = %s\n", k.key, u.values[k.key].c_str());
    std::printf("Start the game again to play with these settings; edit %s or run this program with "
                "key=value arguments to change them.\n",
                settingsFileName);
    return 0;
}
