// The server's parts without a socket: settings, placements, back-off, the store.
#include "server/sqliteaccounts.h"
#include "server/config.h"
#include "server/fieldrules.h"
#include "server/login.h"
#include "server/names.h"
#include "server/ratelimit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

ConfigResult parse(std::vector<const char*> args, ServerConfig& c) {
    args.insert(args.begin(), "zelvikfootball-server");
    return parseServerArgs(static_cast<int>(args.size()), args.data(), c);
}

TEST(ServerConfig, FlagsSetTheirValuesAndBadOnesAreRefused) {
    ServerConfig c;
    ASSERT_EQ(parse({"--listen", "0.0.0.0:1234", "--no-register", "--max-payload=8192", "--idle-timeout", "2.5"}, c).kind,
              ConfigResult::Run);
    EXPECT_EQ(c.listenAddr, "0.0.0.0");
    EXPECT_EQ(c.listenPort, 1234);
    EXPECT_FALSE(c.registration);
    EXPECT_EQ(c.maxPayload, 8192u);
    EXPECT_EQ(c.idleSeconds, 2.5);

    const std::vector<std::vector<const char*>> bad = {
        {"--listen", "nocolon"}, {"--listen", "1.2.3.4:70000"}, {"--threads", "0"},       {"--threads", "-1"},
        {"--idle-timeout", "nan"}, {"--frame-timeout", "inf"},  {"--max-payload", "12x"}, {"--bogus"},
        {"--db"},                 {"--no-register=1"},          {"--stats", "-1"},
    };
    for (const auto& args : bad) {
        ServerConfig d;
        ConfigResult r = parse(args, d);
        EXPECT_EQ(r.kind, ConfigResult::Error) << args[0];
        EXPECT_FALSE(r.message.empty());
    }
    ServerConfig h;
    ConfigResult help = parse({"--threads", "0", "--help"}, h);
    EXPECT_EQ(help.kind, ConfigResult::Help);
    EXPECT_NE(help.message.find("--max-per-address N"), std::string::npos);
    EXPECT_NE(help.message.find("(default: 32)"), std::string::npos);
}

TEST(ServerConfig, FileGivesDefaultsThatFlagsOverride) {
    std::string path = "/tmp/zelvik-server-config-" + std::to_string(getpid()) + ".conf";
    {
        std::ofstream f(path);
        f << "# a comment\nlisten = 127.0.0.1:7000\nno-register\nmatch-seconds = 60 # one minute\n";
    }
    ServerConfig c;
    ASSERT_EQ(parse({"--match-seconds", "30", "--config", path.c_str()}, c).kind, ConfigResult::Run);
    EXPECT_EQ(c.listenPort, 7000);
    EXPECT_FALSE(c.registration);
    EXPECT_EQ(c.matchSeconds, 30.0);
    {
        std::ofstream f(path);
        f << "listen 127.0.0.1:7000\n";
    }
    ServerConfig d;
    ConfigResult r = parse({"--config", path.c_str()}, d);
    EXPECT_EQ(r.kind, ConfigResult::Error);
    EXPECT_NE(r.message.find(":1:"), std::string::npos) << r.message;
    std::remove(path.c_str());
    EXPECT_EQ(parse({"--config", path.c_str()}, d).kind, ConfigResult::Error);
}

TEST(ServerNames, LoginNamesAndChatLines) {
    EXPECT_TRUE(validLoginName("a"));
    EXPECT_TRUE(validLoginName("Zed_the-3rd.x"));
    EXPECT_TRUE(validLoginName(std::string(24, 'a')));
    for (const std::string& bad : {std::string(), std::string(25, 'a'), std::string("a b"), std::string("a'"),
                                   std::string("\xc3\xa9t\xc3\xa9"), std::string("a\0b", 3)})
        EXPECT_FALSE(validLoginName(bad)) << bad;
    EXPECT_EQ(nameKey("MiXeD.Name"), "mixed.name");
    EXPECT_TRUE(chatRefusal("Hi there \xc3\xa9", 200).empty());
    EXPECT_FALSE(chatRefusal(std::string("tab\there"), 200).empty());
    EXPECT_FALSE(chatRefusal(std::string(201, 'x'), 200).empty());
    EXPECT_TRUE(chatRefusal(std::string(200, 'x'), 200).empty());
}

TEST(ServerLimits, BucketsAndWindows) {
    TokenBucket b(2.0, 3.0);
    EXPECT_TRUE(b.take(100.0));
    EXPECT_TRUE(b.take(100.0));
    EXPECT_TRUE(b.take(100.0));
    EXPECT_FALSE(b.take(100.0));
    EXPECT_TRUE(b.take(100.5)); // one token back after half a second
    EXPECT_FALSE(b.take(100.5));
    WindowLimit w(2, 10.0);
    EXPECT_TRUE(w.take(0.0));
    EXPECT_TRUE(w.take(5.0));
    EXPECT_FALSE(w.take(9.9));
    EXPECT_TRUE(w.take(10.0));
}

TEST(ServerLimits, BackoffDoublesPerNameAndEndsOnSuccess) {
    LoginBackoff b(1.0, 8.0);
    EXPECT_EQ(b.wait("ann", 0.0), 0.0);
    b.failed("ann", 0.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 0.0), 1.0);
    EXPECT_EQ(b.wait("bob", 0.0), 0.0);
    b.failed("ann", 1.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 1.0), 2.0);
    for (int i = 0; i < 10; ++i) b.failed("ann", 10.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 10.0), 8.0); // capped
    b.succeeded("ann");
    EXPECT_EQ(b.wait("ann", 10.0), 0.0);
    // Made-up names cannot grow the table without bound.
    for (size_t i = 0; i < LoginBackoff::maxEntries + 10; ++i) b.failed("n" + std::to_string(i), 0.0);
    EXPECT_LE(b.size(), LoginBackoff::maxEntries);
    b.failed("late", 100.0); // the old ones have expired and make room
    EXPECT_GT(b.wait("late", 100.0), 0.0);
}

TEST(ServerField, KickOffIsAcceptedForBothSides) {
    FieldRules f;
    std::string error;
    ASSERT_TRUE(f.load("Data", error)) << error;
    EXPECT_EQ(f.axis, 1);
    EXPECT_TRUE(f.side1Low);
    EXPECT_EQ(f.middle, 600.0);
    std::vector<PiecePosition> host = {{0, Vec2d(450, 75)}, {1, Vec2d(600, 470)}, {2, Vec2d(250, 230)},
                                       {3, Vec2d(650, 230)}, {4, Vec2d(450, 400)}};
    EXPECT_EQ(f.refusal(1, host), "");
    EXPECT_NE(f.refusal(2, host), "");
    // A piece may touch the middle line and the edge, not cross them.
    host[1].position = Vec2d(600, 600);
    EXPECT_EQ(f.refusal(1, host), "");
    host[1].position = Vec2d(600, 600.001);
    EXPECT_NE(f.refusal(1, host), "");
    host[1].position = Vec2d(30, 470);
    EXPECT_EQ(f.refusal(1, host), "");
    host[1].position = Vec2d(29.999, 470);
    EXPECT_NE(f.refusal(1, host), "");
    FieldRules missing;
    EXPECT_FALSE(missing.load("/nonexistent", error));
}

TEST(ServerStore, AccountsAreUniqueWithoutCaseAndResultsCountForBoth) {
    std::string path = "/tmp/zelvik-server-store-" + std::to_string(getpid()) + ".db";
    std::remove(path.c_str());
    {
        SqliteAccounts s;
        std::string error;
        ASSERT_TRUE(s.open(path, error)) << error;
        Account a, b, found;
        ASSERT_EQ(s.create("Ann", "hash-a", a), AccountStore::Create::Created);
        ASSERT_EQ(s.create("Bob", "hash-b", b), AccountStore::Create::Created);
        EXPECT_EQ(s.create("ANN", "hash-x", found), AccountStore::Create::Exists);
        // Names are data, never SQL.
        Account evil;
        EXPECT_EQ(s.create("x'); DROP TABLE accounts;--", "h", evil), AccountStore::Create::Created);
        ASSERT_EQ(s.find("aNn", found), AccountStore::Lookup::Found);
        EXPECT_EQ(found.id, a.id);
        EXPECT_EQ(found.name, "Ann");
        EXPECT_EQ(found.hash, "hash-a");
        EXPECT_EQ(s.find("Cid", found), AccountStore::Lookup::Missing);
        MatchResult r;
        r.host = a.id;
        r.guest = b.id;
        r.outcome = MatchOutcome::GuestWon;
        r.reason = "time";
        ASSERT_TRUE(s.recordResult(r));
        r.outcome = MatchOutcome::Drawn;
        ASSERT_TRUE(s.recordResult(r));
        r.guest = 999999; // no such account: nothing of it is kept
        EXPECT_FALSE(s.recordResult(r));
    }
    SqliteAccounts s;
    std::string error;
    ASSERT_TRUE(s.open(path, error)) << error;
    Account a, b;
    ASSERT_EQ(s.find("ann", a), AccountStore::Lookup::Found);
    ASSERT_EQ(s.find("bob", b), AccountStore::Lookup::Found);
    EXPECT_EQ(a.stats.played, 2u);
    EXPECT_EQ(a.stats.lost, 1u);
    EXPECT_EQ(a.stats.drawn, 1u);
    EXPECT_EQ(a.stats.won, 0u);
    EXPECT_EQ(b.stats.played, 2u);
    EXPECT_EQ(b.stats.won, 1u);
    s.close();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

TEST(ServerStore, NewerSchemaIsRefused) {
    std::string path = "/tmp/zelvik-server-newer-" + std::to_string(getpid()) + ".db";
    std::remove(path.c_str());
    {
        SqliteAccounts s;
        std::string error;
        ASSERT_TRUE(s.open(path, error));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    SqliteAccounts s;
    std::string error;
    EXPECT_FALSE(s.open(path, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

} // namespace
