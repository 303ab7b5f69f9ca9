/*
 * Writes generated files below a root folder. The constructor gives the root a trailing slash,
 * prepare joins a relative path to it and creates the parent folders, and each write method opens
 * the file in binary mode, throws on failure and records the relative path in written.
 */
#include "output.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace contentgen {

Output::Output(std::string root) : root_(std::move(root)) {
    if (!root_.empty() && root_.back() != '/')
        root_ += '/';
}

// Creates every prefix that ends just before a '/'. It starts at index 1 so the leading '/' of an
// absolute path is not tried as an empty folder name. The last component, the file name, is never
// made a folder, and a folder that already exists is accepted.
static void makeDirs(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create folder " + dir);
    }
}

std::string Output::prepare(const std::string& relPath) {
    std::string full = root_ + relPath;
    makeDirs(full);
    return full;
}

void Output::writeText(const std::string& relPath, const std::string& text) {
    std::ofstream f(prepare(relPath), std::ios::binary);
    f << text;
    // One check covers both a failed open and a failed write, because writing to a stream that
    // never opened also fails.
    if (!f)
        throw std::runtime_error("cannot write " + relPath);
    note(relPath);
}

void Output::writeBinary(const std::string& relPath, const std::vector<unsigned char>& bytes) {
    std::ofstream f(prepare(relPath), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + relPath);
    note(relPath);
}

} // namespace contentgen
