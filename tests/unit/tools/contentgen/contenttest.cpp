/*
 * Reads files whole, lists the regular files under a folder recursively, and sends the global main
 * log into a temporary file for the lifetime of a LogCapture so that tests can read back what was
 * logged. listFiles runs the recursive walk and then sorts, because readdir returns entries in no
 * set order. messages() rereads the capture file and keeps only its <pre> blocks.
 */
#include "contenttest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string.
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static void walk(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // stat follows links, so a link to a folder is walked as a folder; entries that stat
        // rejects are skipped, as is a folder that cannot be opened.
        if (stat((root + "/" + r).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(root, r, out);
        else
            out.push_back(r);
    }
    closedir(d);
}

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> out;
    walk(folder, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    // getline splits only on newlines and empty lines are dropped, but a line holding just a
    // carriage return is kept.
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

LogCapture::LogCapture() {
    char tmpl[] = "/tmp/zelvik-content-log-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    path_ = tmpl;
    mainLog.open(path_.c_str());
}

LogCapture::~LogCapture() {
    mainLog.close();
    std::remove(path_.c_str());
}

std::string LogCapture::messages() const {
    // Every message is one <pre> block after the header.
    std::string text = readFile(path_);
    std::string out;
    for (size_t p = text.find("<pre>"); p != std::string::npos; p = text.find("<pre>", p + 5))
        out += text.substr(p, text.find("</pre>", p) - p) + "\n";
    return out;
}
