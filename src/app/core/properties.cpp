/*
 * Reads key = value settings files and applies them to the window record. load opens the file and
 * parse streams it byte by byte, capping file and line size and handing each line to lineSetting,
 * which strips, filters and splits it; a later duplicate key overwrites an earlier one.
 * readSettings then sets every known key from the file or its default, checks restitution and
 * derives the half sizes.
 */
#include "app/core/properties.h"

#include "app/core/appwindow.h"
#include "app/core/settingstable.h"
#include "base/log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Spaces and tabs only: other white space is part of keys and values.
std::string Properties::trimSpaces(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool Properties::load(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false; // opens on POSIX, but cannot be read
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    parse(in);
    return true;
}

void Properties::parse(std::istream& in) {
    std::string line;
    bool cut = false;
    std::istreambuf_iterator<char> it(in), end;
    std::size_t read = 0;
    for (; it != end; ++it) {
        // Stops at the first byte past maxFile: earlier lines are kept, the unfinished current
        // line is dropped.
        if (++read > maxFile) {
            mainLog.writeWarning("%s, line %i\nSettings file larger than %zu bytes; the rest is ignored",
                                 __FILE__, __LINE__, maxFile);
            return;
        }
        char c = *it;
        if (c == '\n') {
            parseLine(line);
            line.clear();
            cut = false;
        } else if (!cut) {
            line.push_back(c);
            // One byte over the limit so that a trailing carriage return still fits.
            if (line.size() > maxLine + 1) {
                line.resize(maxLine + 1);
                // cut drops the rest of the line until its newline.
                cut = true;
            }
        }
    }
    // A last line without a newline is still read.
    if (!line.empty())
        parseLine(line);
}

bool Properties::lineSetting(std::string line, std::string& key, std::string& value) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLine)
        line.resize(maxLine);
    // Lines of two or fewer characters are skipped, so "a=" is ignored but "a=b" is read; '#'
    // marks a comment only in the first column.
    if (line.size() <= 2 || line[0] == '#')
        return false;
    // The first '=' splits, so values may contain '='.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = trimSpaces(line.substr(0, eq));
    value = trimSpaces(line.substr(eq + 1));
    return true;
}

void Properties::parseLine(const std::string& line) {
    std::string key, value;
    if (lineSetting(line, key, value))
        values_[key] = value;
}

bool Properties::has(const std::string& key) const {
    return values_.count(key) != 0;
}

const std::string* Properties::find(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

bool readSettings(AppWindow& w, const char* path) {
    Properties p;
    if (!p.load(path)) {
        mainLog.writeError("%s, line %i\nCouldn't open file: %s\n", __FILE__, __LINE__, path);
        return false;
    }
    for (const SettingKey& k : settingKeys()) {
        const std::string* v = p.find(k.key);
        setSetting(w, k, v ? *v : k.defaultValue);
    }
    // Written as a negated test so that a NaN also takes the fallback.
    if (!(w.restitution > restitutionLimit)) {
        mainLog.writeWarning("%s, line %i\nRestitution %g is not above -1; using %g", __FILE__, __LINE__,
                             w.restitution, restitutionFallback);
        w.restitution = restitutionFallback;
    }
    // Rounded down: a width of 801 gives 400.
    w.halfWidth = w.width >> 1;
    w.halfHeight = w.height >> 1;
    return true;
}
