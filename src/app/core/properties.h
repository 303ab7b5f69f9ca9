// config.ini: key=value lines read into a Properties store, and readSettings,
// which fills the window record from it.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "app/core/settingstable.h"
#include "base/limits.h"

struct AppWindow;

class Properties {
public:
    static constexpr std::size_t maxLine = limits::maxSettingsLine;
    static constexpr std::size_t maxFile = limits::maxSettingsFile;

    // Returns false when the file cannot be opened (the store is then empty).
    bool load(const std::string& path);
    void parse(std::istream& in);

    bool has(const std::string& key) const;
    // Value text of a key, or null when absent.
    const std::string* find(const std::string& key) const;

    const std::map<std::string, std::string>& values() const { return values_; }

    // The key and value a line sets, as the reader sees them; false for
    // comments, blank lines and lines without '='.
    static bool lineSetting(std::string line, std::string& key, std::string& value);
    static std::string trimSpaces(const std::string& s);

private:
    void parseLine(const std::string& line);

    std::map<std::string, std::string> values_;
};

// The file the game reads, in the working directory.
constexpr const char* settingsFileName = "config.ini";

// Restitution at or below this makes the physics loop forever; such values are
// replaced by restitutionFallback.
constexpr double restitutionLimit = -1.0;
constexpr double restitutionFallback = 0.0;

// Loads the settings file into the record in the table's order, clamps
// the volumes and lightOptions into their ranges and Restitution above -1, then sets halfWidth and
// halfHeight. Returns false (after logging the error) only when the file cannot
// be opened.
bool readSettings(AppWindow& window, const char* path = settingsFileName);
