// Moderation: `zelvikfootball-server admin` against a running server's
// database, and what its players see. A mute holds their chat, a ban refuses
// their login with the reason and the end, a kick closes their line; bad
// commands say why and change nothing.
#include "testcluster.h"
#include "testserver.h"
#include "toolrun.h"

#include "server/offlineserver.h"
#include "server/sanctions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Wall-clock milliseconds since the epoch, used to build the expected end of a mute or ban in the
// same form the server's notices print it.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The next notice from the server ("*"), skipping other messages.
bool noticeContaining(TestClient& c, const std::string& part, double seconds = 5.0) {
    SmsgChat line;
    while (c.waitFor(line, seconds))
        if (line.sender == "*" && line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// Each test gets a freshly started server with its own database, so the sanction counts below
// start from an empty table.
class Moderation : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args = fastHashArgs;
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    std::unique_ptr<TestClient> player(const std::string& name, const std::string& password = "") {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        // An empty password stands for "pw-" plus the name, so a later call with the same name
        // logs the same account back in.
        AuthResponse r = c->login(name, password.empty() ? "pw-" + name : password);
        EXPECT_EQ(r.name, name) << c->refusal;
        // Drains what the login brought, so later waits and quiet() checks see only what the test
        // itself causes.
        c->sync();
        return c;
    }
    ToolRun admin(std::vector<std::string> args) {
        // Every run names this server's database file and the author that the stored rows are
        // later checked against; the test's own arguments come after these.
        std::vector<std::string> all = {"admin", "--db", server.dbPath(), "--author", "moderator-kim"};
        all.insert(all.end(), args.begin(), args.end());
        return runServerTool(all);
    }
    // The row count comes back as text, so a test compares it with strings such as "4".
    std::string sanctions() { return sqliteScalar(server.dbPath(), "SELECT count(*) FROM sanctions"); }

    ServerProcess server;
};

// Each sanction must reach a player who is already logged in: the tool writes to the server's
// database and the running server acts on it without anyone logging in again.
TEST_F(Moderation, MuteBanKickAndUnbanTakeEffectOnTheRunningServer) {
    auto ann = player("ann");
    auto bob = player("bob");
    // A mute: the player hears of it, its lines go nowhere and it is told until when.
    ToolRun run = admin({"mute", "Ann", "--minutes", "10", "--reason", "shouting in capitals"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("mute until"), std::string::npos) << run.output;
    ASSERT_TRUE(noticeContaining(*ann, "muted you until")) << server.log();
    ann->send(CmsgChat(ChatRequest{"HELLO"}).encode());
    // Only the first 13 characters, the date and hour, are compared, so the minutes that pass
    // between the tool's run and this check do not matter.
    const std::string until = utcMinute(nowMs() + 10 * 60000).substr(0, 13); // the date and hour
    ASSERT_TRUE(noticeContaining(*ann, "You are muted until " + until)) << until;
    // A muted player's line must go to no one, so the other player must have received nothing at
    // all.
    EXPECT_TRUE(bob->quiet()) << "a muted line reached another player";
    bob->send(CmsgChat(ChatRequest{"hi ann"}).encode());
    SmsgChat line;
    ASSERT_TRUE(ann->waitFor(line));
    EXPECT_EQ(line.sender, "bob") << "the others still chat";

    // A ban: the online player is told why and until when, and its line closes.
    run = admin({"ban", "bob", "--days", "3", "--reason", "cheating"});
    ASSERT_EQ(run.status, 0) << run.output;
    // For a ban of days, the expected text keeps only the first 10 characters, the date, of the
    // time three days on (3 × 86400000 ms).
    const std::string end = utcMinute(nowMs() + 3 * 86400000LL).substr(0, 10);
    ASSERT_TRUE(noticeContaining(*bob, "You are banned until " + end));
    EXPECT_TRUE(bob->closedByServer());
    // Its login is refused with the reason and the end, but only once the
    // password is right: a wrong one says nothing of the ban.
    TestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    EXPECT_EQ(again.login("bob", "wrong").name, "");
    EXPECT_EQ(again.refusal, "Wrong login name or password");
    // The right password is tried only after the back-off that follows the failed attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the failed login's back-off
    EXPECT_EQ(again.login("bob", "pw-bob").name, "");
    // rfind with position 0 checks that the refusal starts with the ban text, and the next check
    // looks for the reason anywhere in it.
    EXPECT_EQ(again.refusal.rfind("You are banned until " + end, 0), 0u) << again.refusal;
    EXPECT_NE(again.refusal.find("cheating"), std::string::npos) << again.refusal;

    // Lifted: the login works again.
    run = admin({"unban", "bob"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The same connection, refused twice, may log in again once the ban is lifted.
    EXPECT_EQ(again.login("bob", "pw-bob").name, "bob") << again.refusal;

    // A kick closes the line; the player may come back, still muted.
    run = admin({"kick", "ann", "--reason", "cool off"});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(noticeContaining(*ann, "removed you from the server: cool off"));
    EXPECT_TRUE(ann->closedByServer());
    // The kicked player logs straight back in: a kick stores a sanction but does not keep the
    // player out.
    auto back = player("ann");
    back->send(CmsgChat(ChatRequest{"back"}).encode());
    EXPECT_TRUE(noticeContaining(*back, "You are muted until")) << "the mute holds across logins";

    // Every sanction is stored with its author and time, and logged.
    EXPECT_EQ(sanctions(), "4");
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT count(*) FROM sanctions WHERE author = 'moderator-kim'"
                                            " AND created_ms > 1700000000000"),
              "4");
    EXPECT_TRUE(server.waitLog("moderation: sanction 4: kick ann"));
    run = admin({"show", "ann"});
    ASSERT_EQ(run.status, 0) << run.output;
    // "show" is expected to print both the mute in force ("muted until") and each stored entry
    // with its author and reason.
    EXPECT_NE(run.output.find("muted until"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kick by moderator-kim: cool off"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("mute until"), std::string::npos) << run.output;
}

TEST_F(Moderation, AForeverBanOutlastsItsPlayersMatchAndEndsItAsLeaving) {
    AuthResponse a, b;
    TestClient ann, bob;
    ASSERT_TRUE(ann.connect(server.port()) && bob.connect(server.port()));
    a = ann.login("ann", "pw-ann");
    b = bob.login("bob", "pw-bob");
    ASSERT_FALSE(a.name.empty() || b.name.empty());
    ann.sync();
    bob.sync();
    // The ban must come while a match is running, so that its effect on the opponent can be seen.
    ASSERT_TRUE(playToStart(ann, a.id, bob, b.id));
    ToolRun run = admin({"ban", "bob", "--forever", "--reason", "match fixing"});
    ASSERT_EQ(run.status, 0) << run.output;
    SmsgEnd end;
    ASSERT_TRUE(ann.waitFor(end)) << "the opponent's match ends when the banned player goes";
    EXPECT_TRUE(bob.closedByServer());
    EXPECT_TRUE(server.waitLog("moderation: bob"));
    TestClient later;
    ASSERT_TRUE(later.connect(server.port()));
    EXPECT_EQ(later.login("bob", "pw-bob").name, "");
    EXPECT_EQ(later.refusal, "You are banned for good: match fixing");
    // The banned player's forced departure is scored like leaving: the opponent's account gets the
    // win.
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT won FROM accounts WHERE name = 'ann'"), "1");
}

TEST_F(Moderation, BadCommandsSayWhyExitNonZeroAndChangeNothing) {
    // The account must exist for the cases that name it. The mute that follows makes the table
    // non-empty, so "nothing changed" is checked against a real count.
    player("ann");
    ASSERT_EQ(admin({"mute", "ann", "--minutes", "5", "--reason", "first"}).status, 0);
    const std::string before = sanctions();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    // Each case must exit non-zero and print text containing `says`. The cases cover unknown names
    // and commands, out-of-range or non-numeric durations (0 minutes, or 525601, one more than a
    // year of minutes), conflicting or missing options, and bad reasons.
    const Case cases[] = {
        {"an unknown name", {"ban", "nobody", "--days", "1", "--reason", "x"}, "no account named nobody"},
        {"not a login name", {"kick", "a b"}, "is not a login name"},
        {"zero minutes",
         {"mute", "ann", "--minutes", "0", "--reason", "x"},
         "--minutes wants a whole number"},
        {"minutes not a number", {"mute", "ann", "--minutes", "5m", "--reason", "x"}, "--minutes wants"},
        {"more than a year", {"mute", "ann", "--minutes", "525601", "--reason", "x"}, "--minutes wants"},
        {"negative days", {"ban", "ann", "--days", "-2", "--reason", "x"}, "--days wants a whole number"},
        {"days and forever", {"ban", "ann", "--days", "2", "--forever", "--reason", "x"}, "not both"},
        {"a ban without a duration", {"ban", "ann", "--reason", "x"}, "ban wants --days N or --forever"},
        {"a mute without a duration", {"mute", "ann", "--reason", "x"}, "mute wants --minutes N"},
        {"a mute without a reason", {"mute", "ann", "--minutes", "5"}, "mute wants --reason TEXT"},
        {"a ban without a reason", {"ban", "ann", "--forever"}, "ban wants --reason TEXT"},
        {"an empty reason", {"ban", "ann", "--forever", "--reason", "  "}, "a reason is 1-200 bytes"},
        {"a reason with a control byte", {"ban", "ann", "--forever", "--reason", "a\x1b[2Jb"}, "a reason is"},
        {"a reason too long", {"ban", "ann", "--forever", "--reason", std::string(201, 'r')}, "a reason is"},
        {"minutes on a ban", {"ban", "ann", "--forever", "--minutes", "3", "--reason", "x"}, "for mute only"},
        {"an unknown command", {"silence", "ann"}, "unknown command silence"},
        {"no name", {"kick"}, "kick wants one player's name"},
        {"an unknown option", {"kick", "ann", "--now"}, "unknown option --now"},
        {"unban of a player not banned", {"unban", "ann"}, "ann is not banned; nothing changed"},
        {"a bus that is not Redis", {"kick", "ann", "--bus", "http://x:1"}, "redis://HOST:PORT"},
    };
    for (const Case& c : cases) {
        ToolRun run = admin(c.args);
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    }
    // This run builds its own arguments so that it points at a path with no database, instead of
    // at the test server's.
    ToolRun missing = runServerTool({"admin", "--db", "/tmp/zelvik-no-such-db.db", "show", "ann"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("there is no database"), std::string::npos) << missing.output;
    // An empty answer shows that the admin tool did not create a database at the path it was
    // given.
    EXPECT_EQ(sqliteScalar("/tmp/zelvik-no-such-db.db", "SELECT 1"), "") << "no database was made";
    // None of the refused commands may have added a row; the count must still be the one taken
    // after the single mute.
    EXPECT_EQ(sanctions(), before) << "a refused command stored something";
    // Reports: none yet, then those in the table, with the chat they quote.
    ToolRun reports = admin({"list-reports"});
    ASSERT_EQ(reports.status, 0) << reports.output;
    EXPECT_NE(reports.output.find("none"), std::string::npos) << reports.output;
}

// Records every packet the lobby sends and the reason it closes with, so the lobby can be driven
// in-process and its output decoded afterwards.
class CollectingLink : public PlayerLink {
public:
    void send(const WorldPacket& p) override { sent.push_back(p); }
    void close(const std::string& why) override { closedWhy = why; }
    const std::string& peerAddress() const override { return address; }
    std::vector<WorldPacket> sent;
    std::string closedWhy;
    std::string address = "fake:1";
};

// A sanction stored while its player's login is between the database check
// and the lobby still meets it there, for a minute; a lifted ban does not.
TEST(ModerationLobby, ASanctionForAPlayerNotInYetMeetsItsLogin) {
    OfflineServer server("Data");
    ASSERT_TRUE(server.ok()) << server.error();
    Lobby& lobby = server.lobby();
    // The server clock runs in seconds, and sanctions hold milliseconds; for example, a clock at
    // 12.5 gives 12500.
    const int64_t now = static_cast<int64_t>(server.clock.now() * 1000.0);
    auto sanction = [&](uint32_t id, SanctionKind kind, int64_t until, const char* reason) {
        Sanction s;
        s.account = id;
        s.kind = kind;
        s.untilMs = until;
        s.reason = reason;
        s.author = "kim";
        lobby.sanction(s);
    };
    auto account = [](uint32_t id, const char* name) {
        Account a;
        a.id = id;
        a.name = name;
        return a;
    };
    // Account 7 is banned for an hour (3600000 ms); account 8 is banned with an until of 0 and
    // then unbanned; account 9 is muted for ten minutes (600000 ms).
    sanction(7, SanctionKind::Ban, now + 3600000, "cheating");
    sanction(8, SanctionKind::Ban, 0, "for good");
    sanction(8, SanctionKind::Unban, 0, "lifted");
    sanction(9, SanctionKind::Mute, now + 600000, "spam");
    CollectingLink l7, l8, l9, late;
    // None of these accounts is in the lobby when sanctioned, so join() must apply what it holds
    // for them; a non-empty string is the refusal text.
    EXPECT_EQ(lobby.join(l7, account(7, "ann")), banRefusal(now + 3600000, "cheating"));
    EXPECT_EQ(lobby.join(l8, account(8, "bob")), "") << "the ban was lifted";
    ASSERT_EQ(lobby.join(l9, account(9, "cy")), "");
    // Clearing what the join sent leaves the mute notice as the only packet that chat() can
    // produce.
    l9.sent.clear();
    lobby.chat(9, "hello");
    ASSERT_EQ(l9.sent.size(), 1u);
    SmsgChat notice;
    ASSERT_TRUE(SmsgChat::decode(l9.sent[0], notice));
    EXPECT_EQ(notice.sender, "*");
    EXPECT_EQ(notice.text, muteNotice(now + 600000, "spam"));
    // A minute on, what came for a player who was not there is forgotten:
    // its next login reads the database.
    server.clock.advance(61);
    EXPECT_EQ(lobby.join(late, account(7, "ann")), "");
}

// Several instances on PostgreSQL and Redis: a sanction reaches a player of
// any instance at once through the bus, long before the instances would ask
// the database themselves.
TEST(ModerationInstances, TheBusBringsASanctionToEveryInstanceAtOnce) {
    // Needs real PostgreSQL and Redis; missing() names what is absent, and the test is skipped
    // when anything is.
    if (!TestCluster::missing().empty())
        GTEST_SKIP() << TestCluster::missing();
    TestCluster cluster;
    std::string error;
    ASSERT_TRUE(cluster.start(error)) << error;
    PgServer& pg = cluster.pg;
    RedisServer& redis = cluster.redis;
    ServerProcess east, west;
    for (auto* s : {&east, &west}) {
        std::vector<std::string> args = fastHashArgs;
        for (const std::string& a : cluster.serverArgs())
            args.push_back(a);
        // A 600-second database poll means neither instance would ask the database on its own
        // within the 3-second waits below, so only the bus can bring the sanction in time.
        for (const char* a : {"--instance", s == &east ? "east" : "west", "--moderation-every", "600"})
            args.push_back(a);
        ASSERT_TRUE(s->start(args)) << s->log();
    }
    TestClient ann, bob;
    ASSERT_TRUE(ann.connect(east.port()) && bob.connect(west.port()));
    ASSERT_EQ(ann.login("ann", "pw-ann").name, "ann") << ann.refusal;
    ASSERT_EQ(bob.login("bob", "pw-bob").name, "bob") << bob.refusal;
    ann.sync();
    bob.sync();
    // The tool talks to the same PostgreSQL database and Redis bus as both instances, and the
    // --bus option is what lets it tell them.
    std::vector<std::string> base = {
        "admin",    "--db", pg.url("zelvik"), "--db-password-file", pg.passwordFile(), "--bus", redis.url(),
        "--author", "kim"};
    auto admin = [&](std::vector<std::string> args) {
        std::vector<std::string> all = base;
        all.insert(all.end(), args.begin(), args.end());
        return runServerTool(all);
    };
    ToolRun run = admin({"mute", "bob", "--minutes", "30", "--reason", "spam"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Both instances, east and west, must have been told over the bus.
    EXPECT_NE(run.output.find("told 2 server instance(s)"), std::string::npos) << run.output;
    // The muted player is on the west instance, and the banned one below is on east, so each
    // instance is reached at least once.
    ASSERT_TRUE(noticeContaining(bob, "muted you until", 3.0)) << west.log();
    bob.send(CmsgChat(ChatRequest{"buy gold"}).encode());
    EXPECT_TRUE(noticeContaining(bob, "You are muted until", 3.0));
    run = admin({"ban", "ann", "--days", "1", "--reason", "abuse"});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(noticeContaining(ann, "You are banned until", 3.0)) << east.log();
    EXPECT_TRUE(ann.closedByServer());
    // Her name is free again on the bus, and the other instance refuses her too.
    TestClient elsewhere;
    ASSERT_TRUE(elsewhere.connect(west.port()));
    // The west instance never saw this player connected, yet it refuses the login with the stored
    // reason.
    EXPECT_EQ(elsewhere.login("ann", "pw-ann").name, "");
    EXPECT_NE(elsewhere.refusal.find("abuse"), std::string::npos) << elsewhere.refusal;
    EXPECT_EQ(pg.query("zelvik", "SELECT count(*) FROM sanctions WHERE author = 'kim'"), "2");
}

} // namespace
