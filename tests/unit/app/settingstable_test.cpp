/*
 * Checks the settings table itself: each SettingKey row has a unique key, fills exactly one target
 * field, has a default that passes checkSettingValue and survives a setSetting and settingText
 * round trip, and can be found by findSetting. A second test shows which rows clamp out-of-range
 * text when it is read and which store it unchanged.
 */
#include "app/core/settingstable.h"

#include "app/core/settingsfile.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Counts the field pointers that are not null; each row must have exactly one.
int fieldsOf(const SettingField& f) {
    return (f.whole != nullptr) + (f.single != nullptr) + (f.real != nullptr) + (f.flag != nullptr) +
           (f.text != nullptr);
}

// A row whose field, default and rule disagree shows up here, not as a
// setting the game silently reads wrong.
TEST(SettingsTable, EveryRowFillsOneFieldAndItsDefaultReadsBackAndPassesItsOwnCheck) {
    std::set<std::string> keys;
    for (const SettingKey& k : settingKeys()) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(keys.insert(k.key).second) << "listed twice";
        EXPECT_EQ(fieldsOf(k.field), 1);
        EXPECT_EQ(checkSettingValue(k.key, k.defaultValue), "");
        if (k.rule != SettingRule::Flag) {
            EXPECT_NE(k.label, nullptr) << "a refusal names the value";
        }
        AppWindow first, second;
        // The default goes in, settingText reads it out, and that text goes into a second window;
        // both must show the same text.
        setSetting(first, k, k.defaultValue);
        const std::string text = settingText(first, k);
        setSetting(second, k, text);
        EXPECT_EQ(settingText(second, k), text);
        // The text shown for a setting must itself pass the check, or saving the Options screen
        // unchanged would be refused.
        EXPECT_EQ(checkSettingValue(k.key, text), "") << "as the Options screen shows it: " << text;
        EXPECT_EQ(findSetting(k.key), &k);
    }
    EXPECT_EQ(findSetting("noSuchKey"), nullptr);
}

TEST(SettingsTable, ReadingClampsOnlyTheRowsThatSaySo) {
    struct {
        const char* key;
        const char* text;
        const char* held;
    } cases[] = {
        {"musicVolume", "250", "100"}, {"soundVolume", "-4", "0"}, {"lightOptions", "7", "2"},
        {"width", "100", "100"},       {"fullscreen", "3", "3"},   {"width", "wide", "800"},
    };
    for (const auto& c : cases) {
        const SettingKey* k = findSetting(c.key);
        ASSERT_NE(k, nullptr) << c.key;
        AppWindow w;
        // The default is set first, so that rejected text leaves a known value to compare against.
        setSetting(w, *k, k->defaultValue);
        setSetting(w, *k, c.text);
        EXPECT_EQ(settingText(w, *k), c.held) << c.key << "=" << c.text;
    }
}

} // namespace
