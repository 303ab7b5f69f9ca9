/*
 * Builds the settings that config.ini will hold and the text that lists them. mergeSettings layers
 * three sources on one map: the defaults from settingKeys, then every key parsed from the old
 * text, known or not, then the key=value arguments, which are refused with a message when
 * malformed, unknown or too long. formatSettings writes the known keys in settingKeys order, each
 * under a comment with its meaning and default, then the other keys in the map's sorted order.
 */
#include "settingsfile.h"

#include "app/core/properties.h"

#include <set>
#include <sstream>

namespace {
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    // Only spaces and tabs count: "  a b \t" gives "a b", and an all-blank string gives an empty
    // one.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool isKnown(const std::string& key) {
    for (const SettingKey& k : settingKeys())
        if (key == k.key) return true;
    return false;
}
} // namespace

SettingsUpdate mergeSettings(const std::string& existing, const std::vector<std::string>& arguments) {
    SettingsUpdate u;
    for (const SettingKey& k : settingKeys()) u.values[k.key] = k.defaultValue;
    Properties old;
    std::istringstream in(existing);
    old.parse(in);
    // Keys from the old text are copied whether or not the game reads them, so they survive into
    // the values to write.
    for (const auto& kv : old.values()) u.values[kv.first] = kv.second;
    for (const std::string& arg : arguments) {
        std::size_t eq = arg.find('=');
        // An argument without '=' or with an empty key gets an empty key and is refused; "name="
        // is accepted and sets an empty value.
        std::string key = eq == std::string::npos ? std::string() : trim(arg.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(arg.substr(eq + 1));
        if (key.empty()) {
            u.errors.push_back("'" + arg + "' is not key=value");
        } else if (!isKnown(key)) {
            u.errors.push_back("'" + key + "' is not a setting of the game");
        } else if (value.find_first_of("\r\n") != std::string::npos || key.size() + value.size() + 1 > Properties::maxLine) {
            u.errors.push_back("the value of '" + key + "' does not fit on one line");
        } else {
            u.values[key] = value;
        }
    }
    return u;
}

std::string formatSettings(const std::map<std::string, std::string>& values) {
    std::ostringstream out;
    out << "# ZelvikFootball settings: key = value, one a line; lines starting with # are comments.\n";
    std::set<std::string> written;
    for (const SettingKey& k : settingKeys()) {
        auto it = values.find(k.key);
        // An empty default is shown as the word empty so the comment line does not end in a blank.
        out << "# " << k.meaning << " (default " << (*k.defaultValue ? k.defaultValue : "empty") << ")\n";
        // A known key missing from values is written with its default.
        out << k.key << " = " << (it == values.end() ? k.defaultValue : it->second) << "\n";
        written.insert(k.key);
    }
    for (const auto& kv : values) {
        // Keys the game does not read stay, so that nothing the user wrote is lost.
        if (!written.count(kv.first)) out << kv.first << " = " << kv.second << "\n";
    }
    return out.str();
}
