// What the Options screen edits, without the screen: the values as texts by
// key, their check, saving them into config.ini (through settingsfile) and
// putting them into the window record. The record's own start-up reading
// stays in readSettings.
#pragma once

#include <map>
#include <string>
#include <vector>

struct AppWindow;

using SettingValues = std::map<std::string, std::string>;

// The keys the Options screen shows, in its order.
const std::vector<std::string>& formKeys();

// The record's settings as the texts the file would hold.
SettingValues formValues(const AppWindow& window);

// The first value that cannot be set, as a sentence for the player; empty
// when all can.
std::string checkForm(const SettingValues& values);

// Which of the changed values wait for the next start (full screen: the
// window and its context are made for it).
std::vector<std::string> restartNeeded(const SettingValues& before, const SettingValues& after);

// Writes the values into the settings file at path: its other lines stay, the
// write is all or nothing. False with the reason in error.
bool saveForm(const std::string& path, const SettingValues& values, std::string& error);

// Puts the values that work at once into the record (not the size, full screen
// or colour depth, which the caller handles with the window). Values are
// checked first.
void applyForm(AppWindow& window, const SettingValues& values);
