// Where the game keeps its files. From a checkout the working directory is the
// run directory and holds Data/. An installed game reads Data/ from its
// installation and keeps config.ini and the logs in a folder of the player's.
#pragma once

#include <string>

// Folder of the running program, with a trailing slash ("" when unknown).
std::string programDirectory();

// Path from an installation's program folder to its folder for the game's
// files ("../share/zelvikfootball" in the usual layout).
const char* shareDirFromBin();

// The installation's folder for the game's files (the one holding Data/) when
// a program in exeDir runs from an installed prefix; "" otherwise (a checkout).
std::string installedShareDir(const std::string& exeDir);

// The player's run directory: $XDG_DATA_HOME/zelvikfootball, or
// $HOME/.local/share/zelvikfootball when XDG_DATA_HOME is unset, empty or
// relative. "" when neither gives an absolute path.
std::string userRunDir(const char* xdgDataHome, const char* home);

// Creates dir (and its missing parents, private to the player) and makes
// dir/Data a link to dataDir unless dataDir is empty. A stale link is replaced;
// anything else already called Data is the player's own and is kept, with a
// warning. Returns false with an error text when the folder can't be made.
bool prepareRunDir(const std::string& dir, const std::string& dataDir, std::string& error,
                   std::string& warning);

struct RunDirectory {
    bool installed = false; // the program runs from an installed prefix
    std::string path;       // the run directory entered; "" from a checkout
    std::string error;      // why it could not be entered
    std::string warning;    // something the log should tell
};

// From an installed prefix: prepares the player's run directory (with Data
// linked when linkData) and makes it the working directory. From a checkout
// the working directory stays the run directory and nothing changes.
RunDirectory enterRunDirectory(const std::string& exeDir, bool linkData);

// The release of the game and its tools, for --version.
const char* gameVersion();
