// zelvikfootball-bot's command line: what it takes, what it refuses with which
// message, and a help text that documents every option it knows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "botargs.h"

namespace {

// Puts the program name in front as argv[0], as a real command line has, and points argv at the
// strings of the local copy, which outlive the parseBotArgs call.
bool parse(std::vector<std::string> args, BotOptions& o, std::string& error) {
    args.insert(args.begin(), "zelvikfootball-bot");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return parseBotArgs(static_cast<int>(argv.size()), argv.data(), o, error);
}

// These are the three options every non-help command line needs; the first two rows of the refusal
// table show the message when one is missing.
const std::vector<std::string> login = {"--server", "127.0.0.1:9999", "--login", "ann", "--password", "pw"};

// Returns the login options followed by the extra ones, so each case only spells out what it
// tests.
std::vector<std::string> with(std::vector<std::string> more) {
    std::vector<std::string> all = login;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST(BotArgs, AFullCommandLine) {
    BotOptions o;
    std::string error;
    ASSERT_TRUE(parse(with({"--data", "/opt/zf/Data", "--invite", "bob", "--kick", "1.5:3:100:-200", "--kick",
                            "0:9:0:0.25", "--play", "--states-every", "0.5", "--until", "30"}),
                      o, error))
        << error;
    // The server value is split into host and port, and both are kept as strings.
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, "9999");
    EXPECT_EQ(o.login, "ann");
    EXPECT_EQ(o.password, "pw");
    EXPECT_EQ(o.invite, "bob");
    EXPECT_EQ(o.data, "/opt/zf/Data");
    // Repeated --kick options add up in order, each parsed from T:I:VX:VY, so "1.5:3:100:-200"
    // gives t 1.5, piece 3, vx 100 and vy -200.
    ASSERT_EQ(o.kicks.size(), 2u);
    EXPECT_EQ(o.kicks[0].t, 1.5);
    EXPECT_EQ(o.kicks[0].index, 3);
    EXPECT_EQ(o.kicks[0].vx, 100.0);
    EXPECT_EQ(o.kicks[0].vy, -200.0);
    EXPECT_EQ(o.kicks[1].index, 9);
    EXPECT_EQ(o.kicks[1].vy, 0.25);
    EXPECT_TRUE(o.play);
    EXPECT_EQ(o.statesEvery, 0.5);
    EXPECT_EQ(o.until, 30.0);
    // Extensions stay on unless --no-extensions is given, and drops and room stay empty when
    // nothing asks for them.
    EXPECT_TRUE(o.extensions);
    EXPECT_TRUE(o.drops.empty());
    EXPECT_TRUE(o.room.empty());
    // Reset before each further parse so options from the previous line cannot leak into the next
    // checks.
    o = BotOptions();
    ASSERT_TRUE(parse(with({"--room", "Room 12", "--invite", "bob"}), o, error)) << error;
    EXPECT_EQ(o.room, "Room 12");
    o = BotOptions();
    ASSERT_TRUE(parse(with({"--block", "bob", "--block", "cy", "--unblock", "dee", "--report", "bob",
                            "--reason", "insults", "--new-password", "fresh"}),
                      o, error))
        << error;
    // Repeated --block options collect every name in order.
    EXPECT_EQ(o.block, (std::vector<std::string>{"bob", "cy"}));
    EXPECT_EQ(o.unblock, std::vector<std::string>{"dee"});
    EXPECT_EQ(o.report, "bob");
    EXPECT_EQ(o.reason, "insults");
    EXPECT_EQ(o.newPassword, "fresh");
    EXPECT_FALSE(o.deleteAccount);
    // Parsed into the same options without a reset, so only the newly set flag is checked.
    ASSERT_TRUE(parse(with({"--delete-account"}), o, error)) << error;
    EXPECT_TRUE(o.deleteAccount);
}

TEST(BotArgs, CutsKeepTheirOrder) {
    BotOptions o;
    std::string error;
    ASSERT_TRUE(parse(with({"--drop-at", "setup", "--drop-at", "2.5", "--drop-at", "0", "--no-extensions"}),
                      o, error))
        << error;
    ASSERT_EQ(o.drops.size(), 3u);
    // "setup" gives a drop marked setUp, and a number gives a drop at that match time; 0 is
    // accepted because the bound is >= 0. The order matches the command line.
    EXPECT_TRUE(o.drops[0].setUp);
    EXPECT_FALSE(o.drops[1].setUp);
    EXPECT_EQ(o.drops[1].t, 2.5);
    EXPECT_FALSE(o.drops[2].setUp);
    EXPECT_EQ(o.drops[2].t, 0.0);
    EXPECT_FALSE(o.extensions);
}

TEST(BotArgs, CastsComeInTimeOrder) {
    BotOptions o;
    std::string error;
    // Given as 4 then 1.5, the casts come back sorted by time, with spell names kept as written
    // and piece 10 allowed, one more than --kick takes.
    ASSERT_TRUE(parse(with({"--cast", "4:Slow:10", "--cast", "1.5:fast:1"}), o, error)) << error;
    ASSERT_EQ(o.casts.size(), 2u);
    EXPECT_EQ(o.casts[0].t, 1.5);
    EXPECT_EQ(o.casts[0].spell, "fast");
    EXPECT_EQ(o.casts[0].index, 1);
    EXPECT_EQ(o.casts[1].spell, "Slow");
    EXPECT_EQ(o.casts[1].index, 10);
}

TEST(BotArgs, AnIPv6ServerLosesItsBrackets) {
    BotOptions o;
    std::string error;
    std::vector<std::string> args = {"--server", "[::1]:4000", "--login", "a", "--password", "b"};
    ASSERT_TRUE(parse(args, o, error)) << error;
    // The square brackets around an IPv6 address are stripped from the host, and the port after
    // them is kept.
    EXPECT_EQ(o.host, "::1");
    EXPECT_EQ(o.port, "4000");
}

TEST(BotArgs, BadCommandLinesAreRefusedWithTheReason) {
    struct Row {
        std::vector<std::string> args;
        std::string error;
    };
    // Rows that lack --login and --password but have a malformed --server get the server message,
    // so a bad value is reported before the required-options check. Kick and cast values are
    // refused when the piece is out of range (10 for --kick, 11 for --cast), when the field count
    // is wrong, when T is negative or not a number, and when a velocity is nan or too large for a
    // double (1e999). Ports 0, 65536 and 99.5 are each refused, and so are room names of 33
    // characters or with a tab.
    const Row rows[] = {
        {{"--login", "ann", "--password", "pw"}, "--server, --login and --password are required"},
        {{"--server", "127.0.0.1:9999", "--password", "pw"}, "--server, --login and --password are required"},
        {{"--server", "127.0.0.1"}, "--server wants HOST:PORT, not 127.0.0.1"},
        {{"--server", ":9999"}, "--server wants HOST:PORT, not :9999"},
        {{"--server", "h:0"}, "--server: bad port 0"},
        {{"--server", "h:65536"}, "--server: bad port 65536"},
        {{"--server", "h:99.5"}, "--server: bad port 99.5"},
        {{"--server"}, "--server needs a value"},
        {with({"--invite", "bob", "--accept", "bob"}), "--invite and --accept exclude each other"},
        {with({"--kick", "1:10:0:0"}), "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:10:0:0"},
        {with({"--kick", "-1:1:0:0"}), "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not -1:1:0:0"},
        {with({"--kick", "1:1.5:0:0"}),
         "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:1.5:0:0"},
        {with({"--kick", "1:1:0"}), "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:1:0"},
        {with({"--kick", "1:1:0:0:0"}),
         "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:1:0:0:0"},
        {with({"--kick", "1:1:nan:0"}),
         "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:1:nan:0"},
        {with({"--kick", "1:1:1e999:0"}),
         "--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not 1:1:1e999:0"},
        {with({"--cast", "1:Fast:11"}),
         "--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not 1:Fast:11"},
        {with({"--cast", "1::3"}),
         "--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not 1::3"},
        {with({"--cast", "x:Fast:3"}),
         "--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not x:Fast:3"},
        {with({"--cast", "1:Fast"}),
         "--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not 1:Fast"},
        {with({"--cast", "1:Fast:2:3"}),
         "--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not 1:Fast:2:3"},
        {with({"--states-every", "0"}), "--states-every wants a positive number of seconds, not 0"},
        {with({"--states-every", "x"}), "--states-every wants a positive number of seconds, not x"},
        {with({"--until", "-3"}), "--until wants a positive number of seconds, not -3"},
        {with({"--until"}), "--until needs a value"},
        {with({"--drop-at", "soon"}), "--drop-at wants a match time >= 0 or \"setup\", not soon"},
        {with({"--drop-at", "-1"}), "--drop-at wants a match time >= 0 or \"setup\", not -1"},
        {with({"--drop-at"}), "--drop-at needs a value"},
        {with({"--fast"}), "unknown argument --fast"},
        {with({"--data", ""}), "--data wants a folder"},
        {with({"--accept", "bob", "--field", "wide"}),
         "--field and --formation are the inviting bot's choice: they need --invite"},
        {with({"--formation", "attack"}),
         "--field and --formation are the inviting bot's choice: they need --invite"},
        {with({"--field"}), "--field needs a value"},
        {with({"--room", ""}),
         "--room wants a room name of 1-32 printable characters, such as \"Room 2\", not \"\""},
        {with({"--room", std::string(33, 'R')}),
         "--room wants a room name of 1-32 printable characters, such as \"Room 2\", not \"" +
             std::string(33, 'R') + "\""},
        {with({"--room", "Room\t2"}),
         "--room wants a room name of 1-32 printable characters, such as \"Room 2\", not \"Room\t2\""},
        {with({"--room", "Room 2", "--no-extensions"}),
         "--room needs the server's rooms extension: it excludes --no-extensions"},
        {with({"--room"}), "--room needs a value"},
        {with({"--block", ""}), "--block wants a login name"},
        {with({"--unblock", std::string(25, 'n')}), "--unblock wants a login name"},
        {with({"--report", "bob"}), "--report and --reason go together"},
        {with({"--reason", "spam"}), "--report and --reason go together"},
        {with({"--report", "bob", "--reason", std::string(201, 'r')}), "--reason wants 1-200 bytes"},
        {with({"--new-password", ""}), "--new-password wants 1-128 bytes"},
        {with({"--block", "bob", "--no-extensions"}),
         "--block, --unblock, --report, --new-password and --delete-account need the server's community "
         "extension: they exclude --no-extensions"},
        {with({"--delete-account", "--no-extensions"}),
         "--block, --unblock, --report, --new-password and --delete-account need the server's community "
         "extension: they exclude --no-extensions"},
    };
    // Joins the arguments with spaces as the trace label, so a failure names the command line that
    // produced it.
    for (const Row& r : rows) {
        std::string joined;
        for (const std::string& a : r.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        BotOptions o;
        std::string error;
        // The message is compared exactly, so rewording it in the parser means updating the row
        // here.
        EXPECT_FALSE(parse(r.args, o, error));
        EXPECT_EQ(error, r.error);
    }
}

// Field and formation names become file names: nothing that could be a path.
TEST(BotArgs, FieldAndFormationAreNamesNotPaths) {
    BotOptions o;
    std::string error;
    ASSERT_TRUE(parse(with({"--invite", "bob", "--field", "wide"}), o, error)) << error;
    EXPECT_EQ(o.field, "wide");
    // Giving only one of --field and --formation fills the other with "default"; both need
    // --invite, as the refusal table shows.
    EXPECT_EQ(o.formation, "default") << "one alone takes the default for the other";
    o = BotOptions();
    ASSERT_TRUE(parse(with({"--invite", "bob", "--formation", "attack"}), o, error)) << error;
    EXPECT_EQ(o.field, "default");
    EXPECT_EQ(o.formation, "attack");
    // Empty, parent-relative, absolute, dotted, slashed and 33-character names are all refused,
    // with the same message for both flags.
    for (const std::string& bad : {std::string(""), std::string("../wide"), std::string("/etc/passwd"),
                                   std::string("wide.form"), std::string("a/b"), std::string(33, 'w')})
        for (const char* flag : {"--field", "--formation"}) {
            SCOPED_TRACE(std::string(flag) + " " + bad);
            o = BotOptions();
            EXPECT_FALSE(parse(with({"--invite", "bob", flag, bad}), o, error));
            EXPECT_EQ(error, std::string(flag) +
                                 " wants a name of 1 to 32 letters, digits, '-' or '_' (no path), not " +
                                 bad);
        }
}

TEST(BotArgs, HelpNeedsNothingElse) {
    // Help is accepted alone: none of the three required options is needed, and -h works the same
    // as --help.
    for (const char* flag : {"--help", "-h"}) {
        BotOptions o;
        std::string error;
        EXPECT_TRUE(parse({flag}, o, error)) << error;
        EXPECT_TRUE(o.help);
    }
}

// The man page is made from the help: a usage line first, then sections, and
// every option the parser takes is explained on a line of its own.
TEST(BotArgs, TheHelpTextDocumentsEveryOption) {
    const std::string help = botUsage();
    // With position 0, rfind only matches at index 0, so this checks that the help begins with the
    // usage line.
    EXPECT_EQ(help.rfind("Usage: zelvikfootball-bot --server HOST:PORT --login NAME --password PW", 0), 0u);
    for (const char* section : {"\nOptions:\n", "\nOutput:\n", "\nExit status:\n", "\nExamples:\n"})
        EXPECT_NE(help.find(section), std::string::npos) << section;
    // Each option must start a line indented by two spaces and be followed by a space before its
    // explanation.
    for (const char* option :
         {"--server HOST:PORT", "--login NAME", "--password PW", "--data DIR", "--invite NAME",
          "--accept NAME", "--field NAME", "--formation NAME", "--kick T:I:VX:VY", "--cast T:SPELL:I",
          "--play", "--states-every S", "--until SECONDS", "--drop-at T", "--no-extensions", "-h, --help"})
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    // Exit codes 0, 1 and 2 must each appear on their own indented line.
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  "})
        EXPECT_NE(help.find(code), std::string::npos) << code;
    const std::size_t output = help.find("\nOutput:\n");
    // Only the Output section, from its heading up to the Exit status heading, is searched for
    // event names.
    const std::string events = help.substr(output, help.find("\nExit status:\n") - output);
    for (const char* ev :
         {"auth", "players", "chat", "invited", "accepted", "start", "kick", "collision", "update", "goal",
          "end", "disconnect", "state", "map", "drop", "lost", "reconnected", "away", "back"}) {
        bool listed = false;
        // An event counts as listed only with a space or newline before it and a comma or space
        // after it, so "state" is not found inside "states" and "end" is not found inside "send".
        for (const char* before : {" ", "\n"})
            for (const char* after : {",", " "})
                listed = listed || events.find(before + std::string(ev) + after) != std::string::npos;
        EXPECT_TRUE(listed) << ev;
    }
    // No line wider than a terminal.
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        // Example command lines, which start with two spaces and the program name, are exempt from
        // the 90-character limit.
        if (line.rfind("  zelvikfootball-bot ", 0) != 0) {
            EXPECT_LE(line.size(), 90u) << line;
        }
    }
}

} // namespace
