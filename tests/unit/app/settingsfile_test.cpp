#include "settingsfile.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What the game reads back from a written file.
AppWindow readBack(const std::string& text) {
    TempDir dir;
    AppWindow w;
    EXPECT_TRUE(readSettings(w, dir.file("config.ini", text).c_str()));
    return w;
}

TEST(SettingsFile, FreshFileHoldsEveryKeyWithItsDefault) {
    SettingsUpdate u = mergeSettings("", {});
    ASSERT_TRUE(u.errors.empty());
    std::string text = formatSettings(u.values);
    Properties p;
    std::istringstream in(text);
    p.parse(in);
    for (const SettingKey& k : settingKeys()) {
        ASSERT_TRUE(p.has(k.key)) << k.key;
        EXPECT_EQ(*p.find(k.key), k.defaultValue) << k.key;
    }
    AppWindow w = readBack(text);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_EQ(w.bits, 32);
    EXPECT_FLOAT_EQ(w.mouseSens, 0.1f);
    EXPECT_TRUE(w.friction);
    EXPECT_DOUBLE_EQ(w.mu, 15.0);
    EXPECT_DOUBLE_EQ(w.restitution, 1.0);
    EXPECT_EQ(w.serverPort, "9999");
}

TEST(SettingsFile, KeepsExistingValuesAndAppliesArguments) {
    std::string old = "# mine\nwidth = 1280\r\nMu=3\nmyNote = keep me\n";
    SettingsUpdate u =
        mergeSettings(old, {"height=720", " Mu = 4.5 ", "serverAddr=game.example", "timeServer=127.0.0.1:5123"});
    ASSERT_TRUE(u.errors.empty());
    std::string text = formatSettings(u.values);
    AppWindow w = readBack(text);
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 720);
    EXPECT_DOUBLE_EQ(w.mu, 4.5);
    EXPECT_EQ(w.serverAddr, "game.example");
    EXPECT_EQ(w.timeServer, "127.0.0.1:5123");
    EXPECT_EQ(w.bits, 32);
    EXPECT_NE(text.find("myNote = keep me\n"), std::string::npos) << "keys the game ignores are not lost";
}

TEST(SettingsFile, RefusesBadArguments) {
    struct {
        const char* arg;
        const char* error;
    } cases[] = {
        {"width", "not key=value"},
        {"=5", "not key=value"},
        {"Width=5", "not a setting"},
        {"serverAddr=a\nwidth=1", "does not fit on one line"},
    };
    for (const auto& c : cases) {
        SettingsUpdate u = mergeSettings("width=640\n", {c.arg});
        ASSERT_EQ(u.errors.size(), 1u) << c.arg;
        EXPECT_NE(u.errors[0].find(c.error), std::string::npos) << u.errors[0];
        EXPECT_EQ(u.values["width"], "640") << "a refused argument changes nothing";
    }
    std::string longValue(600, 'x');
    EXPECT_EQ(mergeSettings("", {"serverAddr=" + longValue}).errors.size(), 1u);
}

} // namespace
