/*
 * Links the Options screen's text values to the settings table, the file and the window record.
 * formValues reads the shown keys out of the record, and checkForm judges them. saveForm writes
 * them into the file, and applyForm copies into the record those that take effect at once.
 */
#include "app/core/settingsform.h"

#include "app/core/appwindow.h"
#include "app/core/settingsfile.h"
#include "app/core/settingstable.h"

const std::vector<std::string>& formKeys() {
    // The list is built on the first call and kept for the life of the program.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const SettingKey& s : settingKeys())
            if (s.takes != SettingTakes::NotShown)
                k.push_back(s.key);
        return k;
    }();
    return keys;
}

SettingValues formValues(const AppWindow& w) {
    SettingValues values;
    for (const std::string& key : formKeys())
        values[key] = settingText(w, *findSetting(key));
    return values;
}

std::string checkForm(const SettingValues& values) {
    for (const std::string& key : formKeys()) {
        auto it = values.find(key);
        if (it == values.end())
            continue;
        std::string reason = checkSettingValue(key, it->second);
        if (!reason.empty())
            return reason + ".";
    }
    return std::string();
}

std::vector<std::string> restartNeeded(const SettingValues& before, const SettingValues& after) {
    std::vector<std::string> keys;
    for (const SettingKey& s : settingKeys()) {
        auto a = before.find(s.key), b = after.find(s.key);
        if (s.takes != SettingTakes::NextStart || b == after.end())
            continue;
        if (a == before.end() || a->second != b->second)
            keys.push_back(s.key);
    }
    return keys;
}

bool saveForm(const std::string& path, const SettingValues& values, std::string& error) {
    std::string existing;
    readSettingsText(path, existing);
    // A file that cannot be read leaves existing empty, so a fresh file is written. Merging with
    // no arguments gives every known key a value, so none is left out.
    SettingsUpdate u = mergeSettings(existing, {});
    for (const auto& kv : values)
        u.values[kv.first] = kv.second;
    return writeSettingsText(path, rewriteSettings(existing, u.values), error);
}

void applyForm(AppWindow& w, const SettingValues& values) {
    for (const SettingKey& s : settingKeys()) {
        auto it = values.find(s.key);
        if (s.takes == SettingTakes::AtOnce && it != values.end())
            setSetting(w, s, it->second);
    }
}
