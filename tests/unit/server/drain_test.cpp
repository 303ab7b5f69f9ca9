// Drains: SIGTERM or `zelvikfootball-server admin drain` against a running
// server. New logins and matches are refused with the reason, the players
// hear "The server restarts in N s", running matches finish (or end as a
// shutdown when the time is up) with one result row each, and the server
// exits 0 with its database closed. A second drain changes nothing. With two
// instances on one PostgreSQL and Redis, the players in the lobby of the one
// drained move to the other with their resume tokens, each good once.
#include "pgserver.h"
#include "redisserver.h"
#include "testcluster.h"
#include "testserver.h"
#include "toolrun.h"

#include "server/resumetokens.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const std::string noLogins = "The server restarts soon; log in again in a moment";
const std::string noMatches = "The server restarts soon; no new matches now";

// The next server notice ("*") that starts with `head`, skipping other messages.
std::string notice(TestClient& c, const std::string& head, double seconds = 5.0) {
    SmsgChat line;
    while (c.waitFor(line, seconds))
        if (line.sender == "*" && line.text.rfind(head, 0) == 0)
            return line.text;
    return "";
}

class Drain : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), {"--moderation-every", "0.25"});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    // Logged in with the end reasons taken up.
    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse* as = nullptr) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        AuthResponse r = c->login(name, "pw-" + name);
        EXPECT_EQ(r.name, name) << c->refusal;
        c->send(CmsgExtensions(ExtensionList{{{"end-reason", 1}}}).encode());
        c->sync();
        if (as)
            *as = r;
        return c;
    }
    ToolRun admin(std::vector<std::string> args) {
        std::vector<std::string> all = {"admin", "--db", server.dbPath(), "--author", "kim"};
        all.insert(all.end(), args.begin(), args.end());
        return runServerTool(all);
    }
    std::string matches(const std::string& what = "count(*)") {
        return sqliteScalar(server.dbPath(), "SELECT " + what + " FROM matches");
    }

    ServerProcess server;
};

TEST_F(Drain, SigtermShutsTheDoorCountsDownAndLetsTheMatchFinish) {
    start({"--drain-seconds", "30"});
    AuthResponse a, b, c, e;
    auto ann = player("ann", &a);
    auto bob = player("bob", &b);
    auto carol = player("carol", &c);
    auto erin = player("erin", &e);
    ASSERT_TRUE(playToStart(*ann, a.id, *bob, b.id));
    // An invitation open before the drain would start a match after it.
    erin->send(CmsgInvite(InviteRequest{0, 1, c.id}).encode());
    SmsgInvited invited;
    ASSERT_TRUE(carol->waitFor(invited));

    server.signal(SIGTERM);
    SmsgUninvited withdrawn;
    ASSERT_TRUE(carol->waitFor(withdrawn));
    EXPECT_EQ(withdrawn.id, e.id);
    for (TestClient* p : {ann.get(), bob.get(), carol.get(), erin.get()})
        EXPECT_EQ(notice(*p, "The server restarts"), "The server restarts in 30 s");
    ASSERT_TRUE(server.waitLog("SIGTERM: draining; 1 matches may run 30 s more")) << server.log();

    // No new login, whatever the password; no new match, by invitation or acceptance.
    TestClient dave;
    ASSERT_TRUE(dave.connect(server.port()));
    EXPECT_EQ(dave.login("dave", "pw-dave").name, "");
    EXPECT_EQ(dave.refusal, noLogins);
    carol->send(CmsgInvite(InviteRequest{0, 1, e.id}).encode());
    EXPECT_EQ(notice(*carol, "The server restarts soon"), noMatches);
    // The withdrawn invitation accepted all the same starts nothing.
    carol->send(CmsgAccept(AcceptRequest{e.id, 1}).encode());
    for (auto& p : carol->sync())
        EXPECT_NE(p->getOpcode(), static_cast<uint32_t>(SMSG_ACCEPTED)) << "a match was set up";
    for (auto& p : erin->sync()) {
        EXPECT_NE(p->getOpcode(), static_cast<uint32_t>(SMSG_INVITED)) << "an invitation got through";
        EXPECT_NE(p->getOpcode(), static_cast<uint32_t>(SMSG_ACCEPTED)) << "a match was set up";
    }

    // Once more, both ways: the clock goes on, nobody is told again.
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitLog("SIGTERM: draining already, ")) << server.log();
    ToolRun run = admin({"drain"});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(server.waitLog("admin drain by kim: draining already, ")) << server.log();
    EXPECT_TRUE(carol->quiet()) << "a second drain was announced";
    EXPECT_EQ(matches(), "0");

    // The match ends as it would have: one row, then the server stops by itself.
    ann->send(CmsgCapitulate().encode());
    SmsgEndReason why;
    ASSERT_TRUE(ann->waitFor(why));
    EXPECT_EQ(why.reason, static_cast<uint32_t>(EndReasonCode::capitulation));
    EXPECT_EQ(server.waitExit(10.0), 0) << server.log();
    EXPECT_NE(server.log().find("stopped; database closed"), std::string::npos) << server.log();
    EXPECT_EQ(matches(), "1");
    EXPECT_EQ(matches("group_concat(end_reason)"), "capitulation");
}

TEST_F(Drain, AMatchStillRunningWhenTimeIsUpEndsAsAShutdownWrittenOnce) {
    start({"--drain-seconds", "2"});
    AuthResponse a, b;
    auto ann = player("ann", &a);
    auto bob = player("bob", &b);
    ASSERT_TRUE(playToStart(*ann, a.id, *bob, b.id));

    ToolRun run = admin({"drain"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("drain order 1 for every instance"), std::string::npos) << run.output;
    for (TestClient* p : {ann.get(), bob.get()}) {
        EXPECT_EQ(notice(*p, "The server restarts"), "The server restarts in 2 s") << server.log();
        EXPECT_EQ(notice(*p, "The server restarts"), "The server restarts in 1 s") << server.log();
    }
    // Late in the drain, a second one does not start the clock again: no
    // countdown from the top, and the match ends when the first one said.
    server.signal(SIGTERM);
    for (TestClient* p : {ann.get(), bob.get()}) {
        bool ended = false;
        while (std::unique_ptr<WorldPacket> packet = p->next(10.0)) {
            SmsgChat line;
            if (packet->getOpcode() == SMSG_CHAT && SmsgChat::decode(*packet, line)) {
                EXPECT_NE(line.text, "The server restarts in 2 s");
            }
            SmsgEndReason why;
            if (packet->getOpcode() == SMSG_END_REASON && SmsgEndReason::decode(*packet, why)) {
                EXPECT_EQ(why.reason, static_cast<uint32_t>(EndReasonCode::shutdown));
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended) << server.log();
    }
    EXPECT_EQ(server.waitExit(10.0), 0) << server.log();
    const std::string log = server.log();
    EXPECT_NE(log.find("SIGTERM: draining already, "), std::string::npos) << log;
    EXPECT_NE(log.find("drained: 1 matches left end as a shutdown"), std::string::npos) << log;
    EXPECT_EQ(matches(), "1");
    EXPECT_EQ(matches("group_concat(end_reason)"), "shutdown");
}

TEST_F(Drain, AdminDrainNamesItsInstanceAndBadCommandsChangeNothing) {
    start({});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"a name", {"drain", "ann"}, "drain takes no name"},
        {"an instance with a space", {"drain", "--instance", "a b"}, "--instance wants an instance's name"},
        {"an instance too long", {"drain", "--instance", std::string(65, 'i')}, "--instance wants"},
        {"an empty instance", {"drain", "--instance", ""}, "--instance wants"},
        {"no instance", {"drain", "--instance"}, "--instance wants a value"},
        {"an instance on a kick", {"kick", "ann", "--instance", "a"}, "--instance is for drain only"},
        {"a reason", {"drain", "--reason", "upgrade"}, "--reason is for mute, kick, ban and unban"},
    };
    for (const Case& c : cases) {
        ToolRun run = admin(c.args);
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    }
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT count(*) FROM drains"), "0");

    // Another instance's order leaves this one open.
    ToolRun run = admin({"drain", "--instance", "west"});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(server.waitLog("drain order 1 is for instance west")) << server.log();
    auto ann = player("ann");
    // Its own name (its port, without --instance) drains it; with no match
    // running it stops at once.
    run = admin({"drain", "--instance", std::to_string(server.port())});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(notice(*ann, "The server restarts"), "The server restarts in 600 s");
    EXPECT_TRUE(ann->closedByServer());
    EXPECT_EQ(server.waitExit(10.0), 0) << server.log();
    EXPECT_NE(server.log().find("admin drain by kim: draining"), std::string::npos) << server.log();
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT group_concat(coalesce(instance, '-'), ' ') FROM drains"),
              "west " + std::to_string(server.port()));
}

class DrainInstances : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestCluster::missing().empty())
            GTEST_SKIP() << TestCluster::missing();
        std::string error;
        ASSERT_TRUE(cluster.start(error)) << error;
    }
    void startInstance(ServerProcess& server, const std::string& id) {
        std::vector<std::string> args = fastHashArgs;
        for (const std::string& a : pg.serverArgs("zelvik"))
            args.push_back(a);
        args.insert(args.end(), {"--bus", redis.url(), "--instance", id, "--drain-seconds", "30"});
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    ToolRun drain(const std::string& instance) {
        std::vector<std::string> args = {"admin"};
        for (const std::string& a : pg.serverArgs("zelvik"))
            args.push_back(a);
        args.insert(args.end(), {"--bus", redis.url(), "--author", "kim", "drain", "--instance", instance});
        return runServerTool(args);
    }
    // Logged in (by password or token) with resume taken up: its new token.
    static std::string takeResume(TestClient& c) {
        c.send(CmsgExtensions(ExtensionList{{{"resume", 1}}}).encode());
        SmsgResumeToken t;
        return c.waitFor(t) ? t.token : std::string();
    }
    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    std::string tokensLike(const std::string& hash) {
        return pg.query("zelvik", "SELECT count(*) FROM resume_tokens WHERE hash = $1", {hash});
    }

    TestCluster cluster;
    PgServer& pg = cluster.pg;
    RedisServer& redis = cluster.redis;
};

// A rolling upgrade: east drains while a match runs there, its lobby player
// moves to west with its token, east comes back, west drains, and the player
// moves back with the token west gave it.
TEST_F(DrainInstances, LobbyPlayersMoveWithTheirTokensAndEachTokenIsGoodOnce) {
    ServerProcess east, west;
    startInstance(east, "east");
    startInstance(west, "west");
    TestClient ann, carol, dave;
    AuthResponse c, d;
    ASSERT_TRUE(ann.connect(east.port()) && carol.connect(east.port()) && dave.connect(east.port()));
    ASSERT_EQ(ann.login("ann", "pw-ann").name, "ann") << ann.refusal;
    const std::string first = takeResume(ann);
    ASSERT_EQ(first.size(), resumeTokenBytes);
    ASSERT_EQ((c = carol.login("carol", "pw-carol")).name, "carol") << carol.refusal;
    ASSERT_EQ((d = dave.login("dave", "pw-dave")).name, "dave") << dave.refusal;
    ASSERT_TRUE(playToStart(carol, c.id, dave, d.id));
    // The database holds the token's hash, never the token.
    EXPECT_EQ(tokensLike(ResumeTokens::storedHash(first)), "1");
    EXPECT_EQ(tokensLike(hex(first)), "0");

    ToolRun run = drain("east");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(notice(ann, "The server restarts"), "The server restarts in 30 s") << east.log();
    EXPECT_TRUE(ann.closedByServer()) << "a lobby player is sent on";
    EXPECT_EQ(notice(carol, "The server restarts"), "The server restarts in 30 s");

    // On west with the token, no password; then the token is spent everywhere.
    TestClient annWest;
    ASSERT_TRUE(annWest.connect(west.port()));
    AuthResponse moved = annWest.resume("ann", first);
    ASSERT_EQ(moved.name, "ann") << annWest.refusal << west.log();
    EXPECT_TRUE(west.waitLog("login ann (")) << west.log();
    const std::string second = takeResume(annWest);
    ASSERT_EQ(second.size(), resumeTokenBytes);
    TestClient again;
    ASSERT_TRUE(again.connect(west.port()));
    EXPECT_EQ(again.resume("ann", first).name, "");
    EXPECT_EQ(again.refusal, "Resume token already used; log in with your password");
    // East, draining, turns a newcomer away before touching its token.
    TestClient atEast;
    ASSERT_TRUE(atEast.connect(east.port()));
    EXPECT_EQ(atEast.resume("ann", second).name, "");
    EXPECT_EQ(atEast.refusal, noLogins);

    // East's match finishes; east stops and comes back (upgraded).
    carol.send(CmsgCapitulate().encode());
    EXPECT_EQ(east.waitExit(15.0), 0) << east.log();
    EXPECT_EQ(pg.query("zelvik", "SELECT count(*) FROM matches WHERE end_reason = 'capitulation'"), "1");
    startInstance(east, "east");
    TestClient late;
    ASSERT_TRUE(late.connect(east.port()));
    EXPECT_EQ(late.resume("ann", first).name, "");
    EXPECT_EQ(late.refusal, "Resume token already used; log in with your password");

    // West drains in turn: ann goes back to east with west's token.
    run = drain("west");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(notice(annWest, "The server restarts"), "The server restarts in 30 s") << west.log();
    EXPECT_TRUE(annWest.closedByServer());
    TestClient annEast;
    ASSERT_TRUE(annEast.connect(east.port()));
    AuthResponse back = annEast.resume("ann", second);
    EXPECT_EQ(back.name, "ann") << annEast.refusal << east.log();
    EXPECT_EQ(back.id, moved.id);
    EXPECT_EQ(west.waitExit(15.0), 0) << west.log();
}

} // namespace
