// Writing config.ini: every key the game reads, values already present kept,
// key=value arguments applied on top.
#pragma once

#include <map>
#include <string>
#include <vector>

struct SettingsUpdate {
    std::map<std::string, std::string> values; // what the file will hold
    std::vector<std::string> errors;           // arguments that were refused
};

// The values to write: defaults, overridden by the existing file's content
// (existing may be empty), overridden by the arguments ("key=value").
SettingsUpdate mergeSettings(const std::string& existing, const std::vector<std::string>& arguments);
// The file text: known keys in the game's order, then unknown keys kept from the
// old file.
std::string formatSettings(const std::map<std::string, std::string>& values);
