/*
 * Reads the command line and then hands over to programMain. Arguments are taken left to right.
 * --help, -h and --version print their text and exit with 0 at once, so later arguments are never
 * examined. --replay takes the next argument as the file to play. Anything else exits with 2
 * before any window is made.
 */
#include "app/main/mainloop.h"
#include "base/rundir.h"
#include "game/screens/screens.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const helpText =
    "Usage: zelvikfootball [--help] [--version] [--replay FILE]\n"
    "A 3D game of table football with round pieces: pick one of your pieces, aim with\n"
    "the mouse and kick. Everything else comes from config.ini.\n"
    "\n"
    "Exit status:\n"
    "  0 after a normal close, 1 when config.ini was missing (the settings\n"
    "  program has been started), 2 for a bad argument, 255 when the window, the\n"
    "  OpenGL context, a shader or the run directory could not be set up.\n"
    "\n"
    "Options:\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "  --replay FILE  play the match record FILE (.zfr) in the replay viewer\n"
    "               instead of the intro; a record that cannot be played is\n"
    "               named with the reason and the main menu follows\n"
    "\n"
    "Files:\n"
    "  The run directory holds config.ini (the settings), log.html and\n"
    "  log_phys.html (the logs) and Data (the game's content). Started from a\n"
    "  built checkout, the run directory is the working directory. Installed, it\n"
    "  is $XDG_DATA_HOME/zelvikfootball (~/.local/share/zelvikfootball by\n"
    "  default), and its Data is a link to the installed content that the game\n"
    "  keeps up to date; a real folder called Data there is used instead.\n"
    "  Without config.ini the game starts zelvikfootball-settings from its own\n"
    "  folder, which writes one with the defaults, and exits with status 1.\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME     where the installed game's run directory lies\n"
    "  ZELVIK_MSGBOX     'stderr' turns every message box into a line on standard\n"
    "                    error that does not wait\n"
    "  ALSOFT_DRIVERS    OpenAL Soft's sound back ends ('null' for silence)\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zelvikfootball %s\n", gameVersion());
            return 0;
        }
        if (std::strcmp(argv[i], "--replay") == 0) {
            // "--replay" as the last argument, or followed by an empty argument, exits with 2.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "zelvikfootball: --replay needs a file\nTry 'zelvikfootball --help'.\n");
                return 2;
            }
            // The game may change into its run directory: the path must not depend on it.
            std::string path = argv[++i];
            char full[PATH_MAX];
            // A relative path is made absolute while the working directory is still the one the
            // player started in. If realpath fails, for example because the file does not exist,
            // the path stays relative as given.
            if (path[0] != '/' && ::realpath(path.c_str(), full))
                path = full;
            screens::replayAtStart(path);
            // ++i has already used up the file name, so the loop goes on with the argument after
            // it.
            continue;
        }
        std::fprintf(stderr, "zelvikfootball: unknown argument '%s'\nTry 'zelvikfootball --help'.\n",
                     argv[i]);
        return 2;
    }
    // Reached only when every argument was accepted; programMain's result becomes the exit status.
    return programMain();
}
