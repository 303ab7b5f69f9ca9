#include "app/core/settingsform.h"

#include "app/core/appwindow.h"
#include "app/core/settingsfile.h"

#include <cstdlib>
#include <sstream>

namespace {
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

int toInt(const SettingValues& values, const char* key, int fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
}

bool toBool(const SettingValues& values, const char* key, bool fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : (it->second == "true" || it->second == "1");
}
} // namespace

const std::vector<std::string>& formKeys() {
    static const std::vector<std::string> keys = {"width",      "height",       "fullscreen",  "vertsync",
                                                  "smooth",     "lightOptions", "soundVolume", "musicVolume",
                                                  "mousesens",  "camspeed",     "serverAddr",  "serverPort",
                                                  "timeServer", "lastLogin",    "matchMusic"};
    return keys;
}

SettingValues formValues(const AppWindow& w) {
    return {{"width", std::to_string(w.width)},
            {"height", std::to_string(w.height)},
            {"fullscreen", w.fullscreen ? "1" : "0"},
            {"vertsync", w.vertSync ? "true" : "false"},
            {"smooth", w.smooth ? "true" : "false"},
            {"lightOptions", std::to_string(w.lightOptions)},
            {"soundVolume", std::to_string(w.soundVolume)},
            {"musicVolume", std::to_string(w.musicVolume)},
            {"mousesens", number(w.mouseSens)},
            {"camspeed", number(w.camSpeed)},
            {"serverAddr", w.serverAddr},
            {"serverPort", w.serverPort},
            {"timeServer", w.timeServer},
            {"lastLogin", w.lastLogin},
            {"matchMusic", w.matchMusic ? "true" : "false"}};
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
    for (const char* key : {"fullscreen", "bits"}) {
        auto a = before.find(key), b = after.find(key);
        if (b == after.end())
            continue;
        if (a == before.end() || a->second != b->second)
            keys.push_back(key);
    }
    return keys;
}

bool saveForm(const std::string& path, const SettingValues& values, std::string& error) {
    std::string existing;
    readSettingsText(path, existing);
    SettingsUpdate u = mergeSettings(existing, {});
    for (const auto& kv : values)
        u.values[kv.first] = kv.second;
    return writeSettingsText(path, rewriteSettings(existing, u.values), error);
}

void applyForm(AppWindow& w, const SettingValues& values) {
    w.vertSync = toBool(values, "vertsync", w.vertSync);
    w.smooth = toBool(values, "smooth", w.smooth);
    w.lightOptions = toInt(values, "lightOptions", w.lightOptions);
    w.soundVolume = toInt(values, "soundVolume", w.soundVolume);
    w.musicVolume = toInt(values, "musicVolume", w.musicVolume);
    w.matchMusic = toBool(values, "matchMusic", w.matchMusic);
    auto text = [&](const char* key, std::string& field) {
        auto it = values.find(key);
        if (it != values.end())
            field = it->second;
    };
    auto real = [&](const char* key, float& field) {
        auto it = values.find(key);
        if (it != values.end())
            field = std::strtof(it->second.c_str(), nullptr);
    };
    real("mousesens", w.mouseSens);
    real("camspeed", w.camSpeed);
    text("serverAddr", w.serverAddr);
    text("serverPort", w.serverPort);
    text("timeServer", w.timeServer);
    text("lastLogin", w.lastLogin);
}
