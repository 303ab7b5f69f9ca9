/*
 * Tests the settings file round trip. mergeSettings combines an existing file's text with
 * key=value arguments into values and errors, formatSettings writes a fresh file from those
 * values, and rewriteSettings edits an existing text in place. readSettings loads a file into an
 * AppWindow. Results are checked both through a Properties parse and through readSettings, so what
 * is written is what the game reads back. checkSettingValue's per-key rules are covered case by
 * case, and writeSettingsText is shown to leave the old file whole when writing through its ".tmp"
 * file fails.
 */
#include "app/core/settingsfile.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// What the game reads back from a written file.
AppWindow readBack(const std::string& text) {
    // The file lives in a TempDir that is removed on return, so only the filled AppWindow
    // survives; a failed read becomes a test failure rather than a return value.
    TempDir dir;
    AppWindow w;
    EXPECT_TRUE(readSettings(w, dir.file("config.ini", text).c_str()));
    return w;
}

TEST(SettingsFile, FreshFileHoldsEveryKeyWithItsDefault) {
    // With empty old text and no arguments, every value comes from the defaults.
    SettingsUpdate u = mergeSettings("", {});
    ASSERT_TRUE(u.errors.empty());
    std::string text = formatSettings(u.values);
    Properties p;
    std::istringstream in(text);
    p.parse(in);
    // Each key from settingKeys() must appear, with exactly its default string.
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
    // The old text mixes a comment, a CRLF line end, the key Mu and a key the game does not know.
    std::string old = "# mine\nwidth = 1280\r\nMu=3\nmyNote = keep me\n";
    SettingsUpdate u = mergeSettings(
        old, {"height=720", " Mu = 4.5 ", "serverAddr=game.example", "timeServer=127.0.0.1:5123"});
    ASSERT_TRUE(u.errors.empty());
    std::string text = formatSettings(u.values);
    AppWindow w = readBack(text);
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 720);
    EXPECT_DOUBLE_EQ(w.mu, 4.5);
    EXPECT_EQ(w.serverAddr, "game.example");
    EXPECT_EQ(w.timeServer, "127.0.0.1:5123");
    // bits is named neither in the file nor in the arguments, so it keeps its default of 32.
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
        // Each case starts from width=640, so it is visible that a refused argument leaves the
        // value alone.
        SettingsUpdate u = mergeSettings("width=640\n", {c.arg});
        // Each bad argument produces exactly one error.
        ASSERT_EQ(u.errors.size(), 1u) << c.arg;
        EXPECT_NE(u.errors[0].find(c.error), std::string::npos) << u.errors[0];
        EXPECT_EQ(u.values["width"], "640") << "a refused argument changes nothing";
    }
    // A 600-character value is refused as a single error.
    std::string longValue(600, 'x');
    EXPECT_EQ(mergeSettings("", {"serverAddr=" + longValue}).errors.size(), 1u);
}

TEST(SettingsFile, RewriteKeepsEveryOtherLineInPlace) {
    // The old text has CRLF ends, a blank line, an unknown key, a line without '=', a repeated key
    // and a last line with no newline.
    const std::string old = "# my own note\r\n"
                            "width = 1280\r\n"
                            "\r\n"
                            "myNote = keep me\r\n"
                            "; odd line without equals\r\n"
                            "height=720\r\n"
                            "height=700\r\n"
                            "serverPort=4000";
    // height changes an existing key, while musicVolume is not in the file and has to be added.
    SettingsUpdate u = mergeSettings(old, {"height=900", "musicVolume=20"});
    ASSERT_TRUE(u.errors.empty());
    // Unlike formatSettings, rewriteSettings edits the old text instead of writing every line
    // afresh.
    std::string text = rewriteSettings(old, u.values);
    // Untouched lines stay byte for byte, in their order, with their line ends.
    std::size_t note = text.find("# my own note\r\n");
    std::size_t width = text.find("width = 1280\r\n");
    std::size_t mine = text.find("myNote = keep me\r\n");
    std::size_t odd = text.find("; odd line without equals\r\n");
    ASSERT_NE(note, std::string::npos) << text;
    ASSERT_NE(width, std::string::npos) << text;
    ASSERT_NE(mine, std::string::npos) << text;
    ASSERT_NE(odd, std::string::npos) << text;
    EXPECT_LT(note, width);
    EXPECT_LT(width, mine);
    EXPECT_LT(mine, odd);
    // Both lines of a repeated key get the new value, so the later one cannot win with the old.
    EXPECT_EQ(text.find("height=700"), std::string::npos) << text;
    EXPECT_EQ(text.find("height=720"), std::string::npos) << text;
    // A line whose value stays is kept as written; a last line without a
    // newline is ended before new keys are added.
    EXPECT_NE(text.find("\r\nserverPort=4000\n"), std::string::npos) << text;
    // rfind finding the same position as find means the note appears only once.
    EXPECT_EQ(text.rfind("# my own note"), note) << "nothing is written twice";
    AppWindow w = readBack(text);
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.musicVolume, 20);
    // serverPort comes from the unterminated last line; reading it as 4000 shows the added line
    // end kept it apart from the keys appended after it.
    EXPECT_EQ(w.serverPort, "4000");
    // Every key the game reads is in the file after one rewrite.
    Properties p;
    std::istringstream in(text);
    p.parse(in);
    for (const SettingKey& k : settingKeys())
        EXPECT_TRUE(p.has(k.key)) << k.key;
    // The unknown key keeps its value, with the spaces around '=' trimmed by the parse.
    EXPECT_EQ(*p.find("myNote"), "keep me");
    // A second rewrite with the same values changes nothing.
    EXPECT_EQ(rewriteSettings(text, mergeSettings(text, {}).values), text);
}

TEST(SettingsFile, RewriteOfEmptyFileIsTheFreshFile) {
    SettingsUpdate u = mergeSettings("", {});
    // Both an empty text and a text of only blank lines rewrite to exactly the fresh file.
    EXPECT_EQ(rewriteSettings("", u.values), formatSettings(u.values));
    EXPECT_EQ(rewriteSettings("\n\r\n", u.values), formatSettings(u.values));
}

TEST(SettingsFile, ValueChecks) {
    struct {
        const char* key;
        const char* value;
        const char* reason; // empty: accepted
    } cases[] = {
        {"width", "640", ""},
        {"width", "639", "from 640"},
        {"width", "1280x", "whole number"},
        {"width", "", "whole number"},
        {"height", "480", ""},
        {"height", "479", "from 480"},
        {"height", "-600", "from 480"},
        {"serverPort", "9999", ""},
        {"serverPort", "99a9", "digits only"},
        {"serverPort", "0", "from 1 to 65535"},
        {"serverPort", "65536", "from 1 to 65535"},
        {"serverPort", "", "whole number"},
        {"serverAddr", "game.example.org", ""},
        {"serverAddr", "::1", ""},
        {"serverAddr", "", "host name"},
        {"serverAddr", "a b", "host name"},
        {"timeServer", "", ""},
        {"timeServer", "time.example:123", ""},
        {"timeServer", "time.example:12x", "digits only"},
        {"timeServer", "bad host", "host:port"},
        {"timeServer", "[::1]:5123", ""},
        {"timeServer", "[::1]", ""},
        {"timeServer", "[::1]:x", "digits only"},
        {"timeServer", "[::1", "host:port"},
        {"fullscreen", "1", ""},
        {"fullscreen", "2", "0 or 1"},
        {"vertsync", "true", ""},
        {"smooth", "yes", "true or false"},
        {"lightOptions", "2", ""},
        {"lightOptions", "3", "from 0 to 2"},
        {"soundVolume", "0", ""},
        {"musicVolume", "101", "from 0 to 100"},
        {"matchMusic", "true", ""},
        {"matchMusic", "loud", "true or false"},
        {"mousesens", "0.25", ""},
        {"mousesens", "0", "above 0"},
        {"mousesens", "fast", "a number"},
        {"camspeed", "750", ""},
        {"camspeed", "1e9", "at most"},
        {"Restitution", "-1", "above -1"},
        {"lastLogin", "keeper", ""},
        {"lastLogin", "a\tb", "character"},
        {"bits", "8", "16, 24 or 32"},
        {"someToolKey", "anything at all", ""},
    };
    // Accepted cases must give an empty reason exactly; refusals are matched by substring, so the
    // wording around the key phrase can change.
    for (const auto& c : cases) {
        std::string reason = checkSettingValue(c.key, c.value);
        if (!*c.reason) {
            EXPECT_EQ(reason, "") << c.key << "=" << c.value;
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.key << "=" << c.value << ": " << reason;
        }
    }
    // An over-long value is refused even for a host name key.
    EXPECT_NE(checkSettingValue("serverAddr", std::string(600, 'x')), "");
    // A newline inside a value is refused, so one key cannot add another line such as width=1.
    EXPECT_NE(checkSettingValue("lastLogin", "a\nwidth=1"), "");
}

TEST(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.file("config.ini", "width = 1024\n# keep\n");
    std::string error;
    // The temporary file cannot be created: a folder stands in its place.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_FALSE(writeSettingsText(path, "width = 640\n", error));
    EXPECT_NE(error.find("can't write"), std::string::npos) << error;
    std::string text;
    ASSERT_TRUE(readSettingsText(path, text));
    // The old file is still byte for byte what it was.
    EXPECT_EQ(text, "width = 1024\n# keep\n");
    // The folder is removed so that the next case can fail in a different way.
    std::filesystem::remove(path + ".tmp");
    // A full disk: the write itself fails.
    std::filesystem::create_symlink("/dev/full", path + ".tmp");
    error.clear();
    EXPECT_FALSE(writeSettingsText(path, std::string(1 << 16, '#') + "\n", error));
    EXPECT_NE(error.find("can't write"), std::string::npos) << error;
    ASSERT_TRUE(readSettingsText(path, text));
    EXPECT_EQ(text, "width = 1024\n# keep\n");
    // The failed write removed its temporary, here the symlink, so even symlink_status finds
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")))
        << "no temporary left";
    // And a good write replaces it.
    EXPECT_TRUE(writeSettingsText(path, "width = 640\n", error)) << error;
    ASSERT_TRUE(readSettingsText(path, text));
    EXPECT_EQ(text, "width = 640\n");
    // A successful write also leaves no temporary behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

} // namespace
