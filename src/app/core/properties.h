// config.ini: key=value lines read into a Properties store, and readSettings,
// which fills the window record from it.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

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

    // Typed lookups: a missing key stores the default; a value that does not
    // start with a number leaves the field as it was; a bool is true exactly for
    // "true" or "1"; strings are taken whole.
    void get(const std::string& key, std::int32_t& field, std::int32_t def) const;
    void get(const std::string& key, float& field, float def) const;
    void get(const std::string& key, double& field, double def) const;
    void get(const std::string& key, bool& field, bool def) const;
    void get(const std::string& key, std::string& field, const std::string& def) const;

    const std::map<std::string, std::string>& values() const { return values_; }

private:
    void parseLine(std::string line);

    std::map<std::string, std::string> values_;
};

// One key the game reads from config.ini, with its default as written in the file.
struct SettingKey {
    const char* key;
    const char* defaultValue;
    const char* meaning;
};
// Every key, in the order readSettings reads them.
const std::vector<SettingKey>& settingKeys();

// The file the game reads, in the working directory.
constexpr const char* settingsFileName = "config.ini";

// Restitution at or below this makes the physics loop forever; such values are
// replaced by restitutionFallback.
constexpr double restitutionLimit = -1.0;
constexpr double restitutionFallback = 0.0;

// Loads the settings file into the record in the fixed key order, clamps
// lightOptions to 0..2 and Restitution above -1, then sets halfWidth and
// halfHeight. Returns false (after logging the error) only when the file cannot
// be opened.
bool readSettings(AppWindow& window, const char* path = settingsFileName);
