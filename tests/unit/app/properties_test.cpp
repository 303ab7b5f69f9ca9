/*
 * Tests readSettings, which fills an AppWindow record from a key=value file, and the Properties
 * parser beneath it. readFrom writes the text to a temporary config.ini and reads it into a fresh
 * record. The SettingsTable and PropertiesLines suites then run one row per case, each with its
 * own check or expected key map. The rows fix the parsing rules: case-sensitive keys, spaces and
 * tabs trimmed, leading numbers taken, clamps for ranged fields, an unreadable value leaving the
 * record's prior value, and cut-offs at Properties::maxLine and Properties::maxFile. The last test
 * ties the settingKeys table to the keys readSettings reads.
 */
#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "base/log.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Reads the whole file as bytes, so the log can be searched for a substring.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A record as the program entry leaves it before reading the settings.
AppWindow freshWindow() {
    return AppWindow{};
}

// Writes content to config.ini in a temporary directory, reads it into a fresh record and, when ok
// is given, reports readSettings' result through it.
AppWindow readFrom(const std::string& content, bool* ok = nullptr) {
    TempDir dir;
    AppWindow w = freshWindow();
    bool r = readSettings(w, dir.file("config.ini", content).c_str());
    if (ok)
        *ok = r;
    return w;
}

// These are the values readSettings applies for absent keys; for mu and restitution they differ
// from the fresh record's own 0.5 and 1.15.
void expectDefaultsExceptSize(const AppWindow& w) {
    EXPECT_EQ(w.bits, 32);
    EXPECT_EQ(w.fullscreen, 0);
    EXPECT_FALSE(w.vertSync);
    EXPECT_FALSE(w.smooth);
    EXPECT_FLOAT_EQ(w.mouseSens, 0.1f);
    EXPECT_FLOAT_EQ(w.camSpeed, 500.0f);
    EXPECT_EQ(w.serverAddr, "127.0.0.1");
    EXPECT_EQ(w.serverPort, "9999");
    EXPECT_EQ(w.timeServer, "");
    EXPECT_EQ(w.lightOptions, 0);
    EXPECT_TRUE(w.friction);
    EXPECT_DOUBLE_EQ(w.mu, 15.0);
    EXPECT_DOUBLE_EQ(w.restitution, 1.0);
}

// The halves follow the size: width 1024 gives 512, and the default height 600 gives 300.
TEST(ReadSettings, OnlyWidthGivesEveryOtherDefault) {
    bool ok = false;
    AppWindow w = readFrom("width = 1024\n", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(w.width, 1024);
    EXPECT_EQ(w.height, 600);
    EXPECT_EQ(w.halfWidth, 512);
    EXPECT_EQ(w.halfHeight, 300);
    expectDefaultsExceptSize(w);
}

TEST(ReadSettings, EmptyFileGivesAllDefaults) {
    bool ok = false;
    AppWindow w = readFrom("", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    expectDefaultsExceptSize(w);
}

struct SettingsCase {
    const char* name;
    std::string content;
    std::function<void(const AppWindow&)> check;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsTable : public ::testing::TestWithParam<SettingsCase> {};

// Every row must read successfully; its check lambda then tests only the fields the row is about.
TEST_P(SettingsTable, ReadsAsExpected) {
    bool ok = false;
    AppWindow w = readFrom(GetParam().content, &ok);
    ASSERT_TRUE(ok);
    GetParam().check(w);
}

// Several rows expose the fresh record. An unreadable or overflowing number leaves the field as it
// was, so width, height and bits read 0 while mu stays 0.5 and restitution 1.15, not the defaults
// an absent key gives. A restitution at or below -1 becomes restitutionFallback, while -0.999 is
// kept.
const SettingsCase settingsCases[] = {
    {"FullscreenYesIsNotANumber", "fullscreen=yes\n", [](const AppWindow& w) { EXPECT_EQ(w.fullscreen, 0); }},
    {"FullscreenOne", "fullscreen=1\n", [](const AppWindow& w) { EXPECT_EQ(w.fullscreen, 1); }},
    {"BoolIsCaseSensitive", "vertsync=TRUE\nsmooth=True\n",
     [](const AppWindow& w) {
         // Only the exact lower-case true, or 1, counts as true.
         EXPECT_FALSE(w.vertSync);
         EXPECT_FALSE(w.smooth);
     }},
    {"BoolTrueAndOne", "vertsync=true\nsmooth=1\n",
     [](const AppWindow& w) {
         EXPECT_TRUE(w.vertSync);
         EXPECT_TRUE(w.smooth);
     }},
    {"BoolAnythingElseIsFalse", "friction=yes\n", [](const AppWindow& w) { EXPECT_FALSE(w.friction); }},
    {"LightOptionsClampedHigh", "lightOptions=7\n", [](const AppWindow& w) { EXPECT_EQ(w.lightOptions, 2); }},
    {"LightOptionsClampedLow", "lightOptions=-1\n", [](const AppWindow& w) { EXPECT_EQ(w.lightOptions, 0); }},
    {"VolumesClamped", "soundVolume=250\nmusicVolume=-4\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.soundVolume, 100);
         EXPECT_EQ(w.musicVolume, 0);
     }},
    {"VolumesAndLoginRead", "soundVolume=35\nmusicVolume=60\nlastLogin = keeper 7\nshowFps=1\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.soundVolume, 35);
         EXPECT_EQ(w.musicVolume, 60);
         EXPECT_EQ(w.lastLogin, "keeper 7");
         EXPECT_TRUE(w.showFps);
     }},
    {"FrameRateLineOffByDefault", "", [](const AppWindow& w) { EXPECT_FALSE(w.showFps); }},
    {"MatchMusicOffByDefault", "", [](const AppWindow& w) { EXPECT_FALSE(w.matchMusic); }},
    {"MatchMusicOn", "matchMusic = 1\n", [](const AppWindow& w) { EXPECT_TRUE(w.matchMusic); }},
    {"LightOptionsInRange", "lightOptions=1\n", [](const AppWindow& w) { EXPECT_EQ(w.lightOptions, 1); }},
    {"CommentLineIgnored", "#width=100\n", [](const AppWindow& w) { EXPECT_EQ(w.width, 800); }},
    {"LaterLineReplaces", "height=100\nheight=200\n", [](const AppWindow& w) { EXPECT_EQ(w.height, 200); }},
    {"UnreadableMuKeepsPriorValue", "Mu=abc\n", [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.mu, 0.5); }},
    {"UnreadableRestitutionKeepsPriorValue", "Restitution=abc\n",
     [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.restitution, 1.15); }},
    {"OtherUnreadableNumbersGiveZero", "width=abc\nmousesens=x\ncamspeed=fast\nbits=\t\n",
     [](const AppWindow& w) {
         // width=abc leaves width at the fresh record's 0, and halfWidth follows from it; a bits
         // value of only a tab is unreadable too.
         EXPECT_EQ(w.width, 0);
         EXPECT_EQ(w.halfWidth, 0);
         EXPECT_FLOAT_EQ(w.mouseSens, 0.0f);
         EXPECT_FLOAT_EQ(w.camSpeed, 0.0f);
         EXPECT_EQ(w.bits, 0);
     }},
    {"LeadingNumberIsTaken", "width=800px\nmousesens=0.25x\nMu=3.5e1 per s\n",
     [](const AppWindow& w) {
         // Only the leading number is taken and trailing text ignored, so 3.5e1 reads as 35.
         EXPECT_EQ(w.width, 800);
         EXPECT_FLOAT_EQ(w.mouseSens, 0.25f);
         EXPECT_DOUBLE_EQ(w.mu, 35.0);
     }},
    {"IntegerOverflowKeepsPriorValue", "height=99999999999\n",
     [](const AppWindow& w) { EXPECT_EQ(w.height, 0); }},
    {"KeysAreCaseSensitive", "WIDTH=1000\nmu=3\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.width, 800);
         EXPECT_DOUBLE_EQ(w.mu, 15.0);
     }},
    {"SpacesAndTabsTrimmedOnly", "  height \t=\t 700  \nserverAddr = my host \t\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.height, 700);
         EXPECT_EQ(w.serverAddr, "my host");
     }},
    {"ValueKeepsTextAfterFurtherEquals", "serverAddr=a=b\n",
     [](const AppWindow& w) { EXPECT_EQ(w.serverAddr, "a=b"); }},
    {"CarriageReturnsDropped", "width=1024\r\nserverPort=1234\r\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.width, 1024);
         EXPECT_EQ(w.serverPort, "1234");
     }},
    {"LastLineWithoutNewline", "bits=16", [](const AppWindow& w) { EXPECT_EQ(w.bits, 16); }},
    {"OddSizesHalvedByShift", "width=801\nheight=-3\n",
     [](const AppWindow& w) {
         // The halves come from a right shift: 801 >> 1 is 400 and -3 >> 1 is -2, where division
         // by 2 would give -1.
         EXPECT_EQ(w.halfWidth, 400);
         EXPECT_EQ(w.halfHeight, -2);
     }},
    {"RestitutionMinusOneReplaced", "Restitution=-1\n",
     [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.restitution, restitutionFallback); }},
    {"RestitutionFarBelowReplaced", "Restitution=-250.5\n",
     [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.restitution, restitutionFallback); }},
    {"RestitutionJustAboveLimitKept", "Restitution=-0.999\n",
     [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.restitution, -0.999); }},
    {"RestitutionAboveOneKept", "Restitution=1.2\n",
     [](const AppWindow& w) { EXPECT_DOUBLE_EQ(w.restitution, 1.2); }},
    {"ServerSettingsTakenWhole", "serverAddr=example.org\nserverPort=80 80\n",
     [](const AppWindow& w) {
         EXPECT_EQ(w.serverAddr, "example.org");
         EXPECT_EQ(w.serverPort, "80 80");
     }},
    {"TimeServerTakenWhole", "timeServer = time.example:4123\n",
     [](const AppWindow& w) { EXPECT_EQ(w.timeServer, "time.example:4123"); }},
    {"TimeServerMayBeEmpty", "timeServer = old.example\ntimeServer =\n",
     [](const AppWindow& w) { EXPECT_EQ(w.timeServer, ""); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTable, ::testing::ValuesIn(settingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& i) {
                             return std::string(i.param.name);
                         });

// A record that already holds values keeps them when the text can't be read, so 1 and 640 survive;
// this is why the fresh-record rows show zeros.
TEST(ReadSettings, UnreadableValueKeepsWhatTheRecordHeld) {
    TempDir dir;
    AppWindow w;
    w.fullscreen = 1;
    w.width = 640;
    ASSERT_TRUE(readSettings(w, dir.file("config.ini", "fullscreen=yes\nwidth=wide\n").c_str()));
    EXPECT_EQ(w.fullscreen, 1);
    EXPECT_EQ(w.width, 640);
}

TEST(ReadSettings, MissingFileFailsAndLogsTheName) {
    TempDir dir;
    mainLog.open(dir.path("log.html").c_str());
    AppWindow w;
    std::string missing = dir.path("nothing/config.ini");
    // Both a missing path and a directory make readSettings return false; only the missing path's
    // message is checked in the log.
    EXPECT_FALSE(readSettings(w, missing.c_str()));
    EXPECT_FALSE(readSettings(w, dir.root().string().c_str())) << "a directory is no settings file";
    mainLog.close();
    std::string log = readAll(dir.path("log.html"));
    EXPECT_NE(log.find("Couldn't open file: " + missing + "\n"), std::string::npos) << log;
    EXPECT_EQ(w.width, 0) << "nothing is filled in when the file is missing";
}

// A replaced restitution leaves a log line naming the rejected value.
TEST(ReadSettings, RestitutionReplacementIsLogged) {
    TempDir dir;
    mainLog.open(dir.path("log.html").c_str());
    AppWindow w;
    ASSERT_TRUE(readSettings(w, dir.file("config.ini", "Restitution=-3\n").c_str()));
    mainLog.close();
    EXPECT_NE(readAll(dir.path("log.html")).find("Restitution -3 is not above -1"), std::string::npos);
}

struct LineCase {
    const char* name;
    std::string content;
    std::map<std::string, std::string> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class PropertiesLines : public ::testing::TestWithParam<LineCase> {};

// Runs the parser alone on a string stream and compares the whole stored map, so an extra key
// fails the test as surely as a missing one.
TEST_P(PropertiesLines, StoresExactlyTheseKeys) {
    Properties p;
    std::istringstream in(GetParam().content);
    p.parse(in);
    EXPECT_EQ(p.values(), GetParam().expected);
}

// A line needs at least three characters once a trailing carriage return is dropped. So w= and w=
// with a carriage return are ignored, while key = is kept with an empty value. Only a # in the
// first column makes a comment.
const LineCase lineCases[] = {
    {"TwoCharacterLineIgnored", "w=\n", {}},
    {"ThreeCharacterLineKept", "w=1\n", {{"w", "1"}}},
    {"TwoCharactersPlusCarriageReturnIgnored", "w=\r\n", {}},
    {"NoEqualsIgnored", "width 800\n", {}},
    {"CommentEvenWithEquals", "#a=b\n", {}},
    {"HashLaterInLineIsText", "a=#b\n", {{"a", "#b"}}},
    {"EmptyValueKept", "key =\n", {{"key", ""}}},
    {"OtherWhiteSpaceIsPartOfValue", "a=\vb\f\n", {{"a", "\vb\f"}}},
    {"EmptyLinesBetween", "\n\n\na=1\n\n", {{"a", "1"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesLines, ::testing::ValuesIn(lineCases),
                         [](const ::testing::TestParamInfo<LineCase>& i) {
                             return std::string(i.param.name);
                         });

// The line is cut to maxLine characters, so the stored value is maxLine minus the eleven
// characters of serverAddr=. The rest of the line, =tail included, is discarded rather than read
// as a new line.
TEST(Properties, LongLineIsCutAndTheNextLineStillRead) {
    std::string value(800, 'a');
    Properties p;
    std::istringstream in("serverAddr=" + value + "=tail\nwidth=5\n");
    p.parse(in);
    ASSERT_TRUE(p.has("serverAddr"));
    EXPECT_EQ(p.find("serverAddr")->size(), Properties::maxLine - std::string("serverAddr=").size());
    ASSERT_TRUE(p.has("width"));
    EXPECT_EQ(*p.find("width"), "5");
    EXPECT_EQ(p.values().size(), 2u) << "the cut-off tail must not become a key of its own";
}

// A line of exactly maxLine characters is kept whole, and the trailing carriage return does not
// count against the limit.
TEST(Properties, LineOfExactlyMaxLengthKeptWhole) {
    std::string line = "k=" + std::string(Properties::maxLine - 2, 'v');
    Properties p;
    std::istringstream in(line + "\r\n");
    p.parse(in);
    ASSERT_TRUE(p.has("k"));
    EXPECT_EQ(p.find("k")->size(), Properties::maxLine - 2);
}

// Three MiB of pseudo-random bytes from a fixed seed form one line, because newlines are replaced.
// width must still be read after it, which holds only while maxFile exceeds this much input.
TEST(Properties, BinaryAndHugeInputEndsWithoutCrash) {
    std::string junk;
    unsigned x = 12345;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        junk.push_back(c == '\n' ? 'x' : c); // one giant line
    }
    Properties p;
    std::istringstream in(junk + "\nwidth=77\n" + std::string(1, '\0') + "\n");
    p.parse(in);
    ASSERT_TRUE(p.has("width"));
    EXPECT_EQ(*p.find("width"), "77");
    // The junk line may yield one key if it holds an =, and the one-character NUL line is too
    // short to count.
    EXPECT_LE(p.values().size(), 3u);
}

TEST(Properties, ReadingEndsAtTheSizeLimit) {
    // An endless source (a device in place of the file) must not hang the start.
    std::string text = "bits=16\n" + std::string(Properties::maxFile, '#') + "\nwidth=5\n";
    Properties p;
    std::istringstream in(text);
    p.parse(in);
    EXPECT_TRUE(p.has("bits"));
    // The maxFile hash characters alone exceed the limit, so the width line after them is never
    // reached.
    EXPECT_FALSE(p.has("width"));
}

// /dev/zero opens and never ends; reading stops at the size limit with no key found, so every
// field takes its default, width 800.
TEST(ReadSettings, DeviceInsteadOfAFileStillEnds) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/zero", dir.path("config.ini"));
    AppWindow w;
    EXPECT_TRUE(readSettings(w, dir.path("config.ini").c_str()));
    EXPECT_EQ(w.width, 800);
}

TEST(SettingKeys, CoverEveryKeyReadSettingsReads) {
    // Each key with a non-default value must change the record: a key missing
    // from the table, or misspelt, would leave the settings program writing
    // files the game ignores.
    std::string content;
    for (const SettingKey& k : settingKeys())
        content += std::string(k.key) + "=" + k.defaultValue + "\n";
    AppWindow fromTable = readFrom(content);
    AppWindow fromEmpty = readFrom("");
    // Writing every key with its table default must give the same record as an empty file; a few
    // representative fields are compared.
    EXPECT_EQ(fromTable.width, fromEmpty.width);
    EXPECT_EQ(fromTable.serverAddr, fromEmpty.serverAddr);
    EXPECT_DOUBLE_EQ(fromTable.mu, fromEmpty.mu);
    EXPECT_DOUBLE_EQ(fromTable.restitution, fromEmpty.restitution);
    EXPECT_FLOAT_EQ(fromTable.mouseSens, fromEmpty.mouseSens);
    EXPECT_EQ(fromTable.friction, fromEmpty.friction);
    std::vector<std::string> names;
    for (const SettingKey& k : settingKeys())
        names.push_back(k.key);
    // The list pins both the spelling, including the capitals of Mu and Restitution, and the order
    // of the table.
    EXPECT_EQ(names, (std::vector<std::string>{"width",       "height",     "bits",        "fullscreen",
                                               "vertsync",    "smooth",     "mousesens",   "camspeed",
                                               "serverAddr",  "serverPort", "timeServer",  "lightOptions",
                                               "friction",    "Mu",         "Restitution", "soundVolume",
                                               "musicVolume", "matchMusic", "lastLogin",   "showFps"}));
}

} // namespace
