// Every setting of config.ini in one table: its key, default, meaning, where
// it lives in the window record, what values it takes and who shows it. The
// reader, the writer, the settings program and the Options screen all take
// their lists from here.
#pragma once

#include "app/core/appwindow.h"

#include <cstdint>
#include <string>
#include <vector>

// The smallest window the screens are laid out for.
constexpr int minWindowWidth = 640;
constexpr int minWindowHeight = 480;

// The record's field a setting fills; exactly one pointer is set.
struct SettingField {
    std::int32_t AppWindow::*whole = nullptr;
    float AppWindow::*single = nullptr;
    double AppWindow::*real = nullptr;
    bool AppWindow::*flag = nullptr;
    std::string AppWindow::*text = nullptr;
};

// What a value may be, as the settings program and the Options screen check it.
enum class SettingRule {
    Whole,       // an integer from low to high
    Real,        // a number from low to high
    RealAbove,   // a number above low, at most high
    Flag,        // true, false, 1 or 0
    ZeroOrOne,   // 0 or 1
    ColourDepth, // 16, 24 or 32
    Host,        // a host name or an address
    Port,        // 1 to 65535
    HostAndPort, // empty, host or host:port ([IPv6]:port)
    LoginName,   // up to 24 characters the file can keep
};

// When a change from the Options screen takes effect.
enum class SettingTakes {
    AtOnce,    // put into the record when saved
    Window,    // the size: the screen resizes the window itself
    NextStart, // the window and its context are made for it
    NotShown,  // not on the Options screen
};

struct SettingKey {
    const char* key;
    const char* defaultValue; // as written in the file
    const char* meaning;      // the comment above the key in the file
    SettingField field;
    SettingRule rule;
    const char* label = nullptr; // the value's name in a refusal ("The window width")
    double low = 0;
    double high = 0;
    // Whole numbers out of range are pulled into it when read; others are
    // taken as written (the file is the player's).
    bool clampOnRead = false;
    SettingTakes takes = SettingTakes::NotShown;
};

// Every key, in the order the file holds them.
const std::vector<SettingKey>& settingKeys();
// The row of a key, or null for a key the game does not read.
const SettingKey* findSetting(const std::string& key);

// A field's value as the file would hold it.
std::string settingText(const AppWindow& window, const SettingKey& setting);
// Reads text into the field the way the game's reader does: a number that
// does not start the text leaves the field as it was; a flag is true exactly
// for "true" or "1"; text is taken whole.
void setSetting(AppWindow& window, const SettingKey& setting, const std::string& text);
