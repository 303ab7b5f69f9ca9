// Writing config.ini, shared by the settings program and the Options screen:
// every key the game reads, the lines already in the file kept as they are
// (comments and keys the game does not know among them), new values put in
// place, and the file replaced in one step.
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
// A fresh file text: known keys in the game's order with a comment line each,
// then the other keys.
std::string formatSettings(const std::map<std::string, std::string>& values);
// The file text after a change: every line of existing stays where it is, a
// key's line gets its new value (and so does any repeat of it), and keys not
// yet in the file are added at the end. An empty existing gives formatSettings.
std::string rewriteSettings(const std::string& existing, const std::map<std::string, std::string>& values);

// Why a value cannot be set for a key, in words for the player; empty when it
// can. Keys the game does not read take any one-line value.
std::string checkSettingValue(const std::string& key, const std::string& value);

// Reads the whole file; false (text empty) when it cannot be opened.
bool readSettingsText(const std::string& path, std::string& text);
// Writes text to path through a temporary file beside it and a rename, so that
// a failed write (read-only folder, full disk) leaves the old file whole.
// Returns false with the reason in error.
bool writeSettingsText(const std::string& path, const std::string& text, std::string& error);
