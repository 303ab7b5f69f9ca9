// zelvikfootball-settings: writes config.ini in the working directory with every
// setting of the game. Values already in the file are kept; arguments of the
// form key=value change them. Prints what it wrote.
#include "settingsfile.h"

#include "app/core/properties.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: %s [key=value...]\nwrites %s in the working directory; keys:\n", argv[0],
                        settingsFileName);
            for (const SettingKey& k : settingKeys()) std::printf("  %-13s %s (default %s)\n", k.key, k.meaning, k.defaultValue);
            return 0;
        }
        args.push_back(argv[i]);
    }

    std::string existing;
    {
        std::ifstream in(settingsFileName, std::ios::binary);
        if (in.is_open()) {
            std::ostringstream ss;
            ss << in.rdbuf();
            existing = ss.str();
        }
    }
    SettingsUpdate u = mergeSettings(existing, args);
    for (const std::string& e : u.errors) std::fprintf(stderr, "%s: %s\n", argv[0], e.c_str());
    if (!u.errors.empty()) return 2;

    std::string text = formatSettings(u.values);
    std::string tmp = std::string(settingsFileName) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: can't write %s\n", argv[0], tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    // Replace in one step so that the game never reads a half-written file.
    if (std::rename(tmp.c_str(), settingsFileName) != 0) {
        std::fprintf(stderr, "%s: can't replace %s\n", argv[0], settingsFileName);
        std::remove(tmp.c_str());
        return 1;
    }
    std::printf("wrote %s:\n", settingsFileName);
    for (const SettingKey& k : settingKeys()) std::printf("  %s = %s\n", k.key, u.values[k.key].c_str());
    std::printf("Start the game again to play with these settings; edit %s or run this program with "
                "key=value arguments to change them.\n",
                settingsFileName);
    return 0;
}
