/*
 * Sets up the folder the game runs in when it is installed. The share folder is found relative to
 * the executable's folder. A per-user folder under XDG_DATA_HOME or HOME/.local/share is then
 * created with owner-only permissions, and a Data link in it may be pointed at the installed
 * content. Finally the process changes into that folder. enterRunDirectory chains these steps and
 * reports the outcome in a RunDirectory: not installed, an error, or the path with a possible
 * warning.
 */
#include "base/rundir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZELVIK_SHARE_FROM_BIN
#define ZELVIK_SHARE_FROM_BIN "../share/zelvikfootball"
#endif
#ifndef ZELVIK_VERSION
#define ZELVIK_VERSION "0"
#endif

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// mkdir -p with mode 0700 for the folders it creates: the run directory holds
// the player's settings and logs, nobody else's business.
bool makeDirectories(const std::string& dir, std::string& error) {
    // Each prefix that ends before a slash is made, then the whole path: for /a/b it tries /a,
    // then /a/b. Starting at 1 skips the lone root slash.
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        std::string part = dir.substr(0, i);
        // An existing prefix passes whatever its type; the isDirectory test below catches a file
        // in the way.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = systemError("can't create the folder", part);
            return false;
        }
    }
    if (!isDirectory(dir)) {
        error = "can't use " + dir + ": it is not a folder";
        return false;
    }
    return true;
}

std::string readLink(const std::string& path) {
    char buf[PATH_MAX];
    // readlink does not terminate its output, so the count it returns sets the length. An error or
    // an empty result gives an empty string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::string programDirectory() {
    std::string path = readLink("/proc/self/exe");
    std::size_t slash = path.rfind('/');
    // Keeps the trailing slash: /usr/games/zf gives /usr/games/.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* shareDirFromBin() {
    return ZELVIK_SHARE_FROM_BIN;
}

std::string installedShareDir(const std::string& exeDir) {
    if (exeDir.empty())
        return std::string();
    std::string share = exeDir;
    if (share.back() != '/')
        share += '/';
    share += ZELVIK_SHARE_FROM_BIN;
    // The folder counts as installed only when a Data folder exists there.
    if (!isDirectory(share + "/Data"))
        return std::string();
    char resolved[PATH_MAX];
    // Prefers the canonical path, so the Data link target compares equal in prepareRunDir on later
    // runs.
    return realpath(share.c_str(), resolved) ? std::string(resolved) : share;
}

std::string userRunDir(const char* xdgDataHome, const char* home) {
    std::string base;
    // Only absolute values are used; otherwise HOME is tried, then nothing.
    if (xdgDataHome && xdgDataHome[0] == '/')
        base = xdgDataHome;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return std::string();
    // Trailing slashes are dropped, so HOME=/home/u/ gives /home/u/.local/share/zelvikfootball and
    // an XDG_DATA_HOME of / gives /zelvikfootball.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base == "/" ? std::string() : base) + "/zelvikfootball";
}

bool prepareRunDir(const std::string& dir, const std::string& dataDir, std::string& error,
                   std::string& warning) {
    if (!makeDirectories(dir, error))
        return false;
    if (dataDir.empty())
        return true;
    std::string link = dir + "/Data";
    struct stat st {};
    // lstat examines the link itself, not its target.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            // A real file or folder named Data is left alone: this is a warning, not a failure.
            warning = link + " is not a link to the installed content; the game uses it as it is";
            return true;
        }
        if (readLink(link) == dataDir)
            return true;
    }
    // A new link under a private name, then renamed over the old one: another
    // copy of the game starting at the same moment never sees Data missing.
    std::string fresh = link + ".new." + std::to_string(getpid());
    // A leftover from an earlier process with the same pid is removed, or symlink would fail with
    // EEXIST.
    unlink(fresh.c_str());
    if (symlink(dataDir.c_str(), fresh.c_str()) != 0) {
        error = systemError("can't create the link", fresh);
        return false;
    }
    // rename swaps the new link over the old one in a single step.
    if (rename(fresh.c_str(), link.c_str()) != 0) {
        error = systemError("can't replace", link);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

RunDirectory enterRunDirectory(const std::string& exeDir, bool linkData) {
    RunDirectory r;
    std::string share = installedShareDir(exeDir);
    // Not installed: no error, and the working directory is left as it is.
    if (share.empty())
        return r;
    r.installed = true;
    std::string dir = userRunDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dir.empty()) {
        r.error = "neither XDG_DATA_HOME nor HOME names a folder for the game's settings and logs";
        return r;
    }
    // With linkData false the content folder is empty, so only the run folder is made.
    if (!prepareRunDir(dir, linkData ? share + "/Data" : std::string(), r.error, r.warning))
        return r;
    // From here on, relative paths such as Data/Sound/... resolve inside the run folder.
    if (chdir(dir.c_str()) != 0) {
        r.error = systemError("can't enter", dir);
        return r;
    }
    r.path = dir;
    return r;
}

const char* gameVersion() {
    return ZELVIK_VERSION;
}
