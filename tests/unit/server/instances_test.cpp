// Several server instances on one PostgreSQL and one Redis, all started by the
// test: a name is online on one instance at most, an instance that dies frees
// its names after their lifetime, and losing Redis refuses logins plainly.
#include "pgserver.h"
#include "redisserver.h"
#include "testcluster.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestCluster::missing().empty())
            GTEST_SKIP() << TestCluster::missing();
        std::string error;
        ASSERT_TRUE(cluster.start(error)) << error;
    }

    // An instance on the shared database and bus.
    void startInstance(ServerProcess& server, const std::string& id, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = fastHashArgs;
        for (const std::string& a : pg.serverArgs("zelvik"))
            args.push_back(a);
        for (const std::string& a : {std::string("--bus"), redis.url(), std::string("--instance"), id,
                                     std::string("--presence-lifetime"), std::string("2")})
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    // Logs in, trying again while the answer is `whileRefused`, for up to `seconds`.
    static AuthResponse loginWhile(TestClient& c, const std::string& name, const std::string& whileRefused,
                                   double seconds) {
        double end = now() + seconds;
        AuthResponse r;
        do {
            r = c.login(name, "pw-" + name);
            if (!r.name.empty() || c.refusal != whileRefused)
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (now() < end);
        return r;
    }

    // A login that takes up rooms (invitations by name) and end reasons. The
    // name may still be held by an instance the last case killed.
    static AuthResponse enter(TestClient& c, uint16_t port, const std::string& name) {
        AuthResponse r;
        if (!c.connect(port))
            return r;
        r = loginWhile(c, name, "Already online", 5.0);
        c.send(CmsgExtensions(ExtensionList{{{"rooms", 1}, {"end-reason", 1}}}).encode());
        c.sync();
        return r;
    }

    // Ann (east) invites Bob (west) by name; he accepts and both are ready.
    // The start instants both get, or false.
    static bool startAcross(TestClient& ann, const AuthResponse& a, TestClient& bob, const AuthResponse& b) {
        ann.send(CmsgInviteName(PlayerName{"bob"}).encode());
        SmsgPlayerElsewhere where;
        SmsgInvited inv;
        if (!ann.waitFor(where, 10.0) || where.id != b.id || !bob.waitFor(inv, 10.0) || inv.id != a.id)
            return false;
        bob.send(CmsgAccept(AcceptRequest{a.id, 1}).encode());
        SmsgAccepted accA, accB;
        if (!ann.waitFor(accA) || !bob.waitFor(accB) || accA.hostFlag != 1 || accB.hostFlag != 0)
            return false;
        ann.send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
        bob.send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
        SmsgStart sa, sb;
        return ann.waitFor(sa) && bob.waitFor(sb) && sa.startMs == sb.startMs;
    }

    // The counts (played, won, lost, drawn) a fresh login on `port` reports,
    // once the name is free there.
    static AuthResponse countsOf(uint16_t port, const std::string& name) {
        TestClient c;
        if (!c.connect(port))
            return AuthResponse();
        return loginWhile(c, name, "Already online", 15.0);
    }

    TestCluster cluster;
    PgServer& pg = cluster.pg;
    RedisServer& redis = cluster.redis;
};

TEST_F(Instances, ANameIsOnlineOnOneInstanceAtMost) {
    ServerProcess a, b;
    startInstance(a, "east");
    startInstance(b, "west");
    TestClient annOnA, annOnB, bobOnB;
    ASSERT_TRUE(annOnA.connect(a.port()) && annOnB.connect(b.port()) && bobOnB.connect(b.port()));
    AuthResponse ann = annOnA.login("Ann", "pw-Ann");
    ASSERT_EQ(ann.name, "Ann") << annOnA.refusal;
    // The right password, on the other instance, in another case: still Ann.
    EXPECT_EQ(annOnB.login("ANN", "pw-Ann").name, "");
    EXPECT_EQ(annOnB.refusal, "Already online");
    AuthResponse bob = bobOnB.login("Bob", "pw-Bob");
    EXPECT_EQ(bob.name, "Bob") << bobOnB.refusal;
    EXPECT_NE(bob.id, ann.id) << "one account table for both";

    // Ann leaves east; west lets her in once the name is free.
    annOnA.send(CmsgExit().encode());
    EXPECT_TRUE(annOnA.closedByServer());
    AuthResponse again = loginWhile(annOnB, "Ann", "Already online", 10.0);
    EXPECT_EQ(again.name, "Ann") << annOnB.refusal;
    EXPECT_EQ(again.id, ann.id);

    // Each line names its instance; the listening line and the stats line too.
    EXPECT_TRUE(a.waitLog("[east] listening on 127.0.0.1:")) << a.log();
    EXPECT_TRUE(b.waitLog("[west] login Ann")) << b.log();
}

TEST_F(Instances, ADeadInstanceLosesOnlyItsOwnPlayersAndFreesTheirNames) {
    ServerProcess a, b;
    startInstance(a, "a", {"--stats", "0.2"});
    startInstance(b, "b", {"--stats", "0.2"});
    TestClient carol, bob;
    ASSERT_TRUE(carol.connect(a.port()) && bob.connect(b.port()));
    ASSERT_EQ(carol.login("Carol", "pw-Carol").name, "Carol") << carol.refusal;
    ASSERT_EQ(bob.login("Bob", "pw-Bob").name, "Bob") << bob.refusal;
    EXPECT_TRUE(a.waitLog(", 1 names held on the bus")) << a.log();
    ASSERT_EQ(a.stop(SIGKILL), 128 + SIGKILL);

    // Carol's name outlives her instance by its lifetime (2 s), then is free.
    TestClient back;
    ASSERT_TRUE(back.connect(b.port()));
    double killed = now();
    EXPECT_EQ(back.login("Carol", "pw-Carol").name, "");
    EXPECT_EQ(back.refusal, "Already online");
    AuthResponse r = loginWhile(back, "Carol", "Already online", 15.0);
    EXPECT_EQ(r.name, "Carol") << back.refusal;
    EXPECT_GE(now() - killed, 1.0) << "the name was held for its lifetime";
    // The other instance went on with its own player (who saw Carol arrive).
    bob.sync();
    EXPECT_FALSE(bob.syncFailed);
    EXPECT_TRUE(b.waitLog("[b] stats: ")) << b.log();
}

TEST_F(Instances, AnInstanceStoppedCleanlyFreesItsNamesAtOnce) {
    ServerProcess a, b;
    // Names would outlive a dead instance by ten minutes: only a release frees them in time.
    startInstance(a, "a", {"--presence-lifetime", "600"});
    startInstance(b, "b");
    TestClient fay, again;
    ASSERT_TRUE(fay.connect(a.port()) && again.connect(b.port()));
    ASSERT_EQ(fay.login("Fay", "pw-Fay").name, "Fay") << fay.refusal;
    EXPECT_EQ(again.login("Fay", "pw-Fay").name, "");
    EXPECT_EQ(again.refusal, "Already online");
    EXPECT_EQ(a.stop(SIGTERM), 0) << a.log();
    AuthResponse r = loginWhile(again, "Fay", "Already online", 10.0);
    EXPECT_EQ(r.name, "Fay") << again.refusal;
}

TEST_F(Instances, WithoutRedisLoginsAreRefusedAndHeldNamesComeBackWithIt) {
    ServerProcess a, b;
    startInstance(a, "a");
    startInstance(b, "b");
    TestClient dana, other;
    ASSERT_TRUE(dana.connect(a.port()) && other.connect(b.port()));
    ASSERT_EQ(dana.login("Dana", "pw-Dana").name, "Dana") << dana.refusal;

    uint16_t port = redis.port();
    redis.stop();
    ASSERT_TRUE(b.waitLog("bus: lost Redis")) << b.log();
    EXPECT_EQ(other.login("Eve", "pw-Eve").name, "");
    EXPECT_EQ(other.refusal, "The server cannot log you in now; try again later");
    EXPECT_TRUE(dana.quiet()) << "a player already in stays";

    // A Redis that comes back empty: east claims Dana again at once.
    std::string error;
    ASSERT_TRUE(redis.start(error, port)) << error;
    ASSERT_TRUE(a.waitLog("bus: connected to Redis again")) << a.log();
    ASSERT_TRUE(b.waitLog("bus: connected to Redis again")) << b.log();
    AuthResponse eve = loginWhile(other, "Eve", "The server cannot log you in now; try again later", 10.0);
    EXPECT_EQ(eve.name, "Eve") << other.refusal;
    TestClient dana2;
    ASSERT_TRUE(dana2.connect(b.port()));
    EXPECT_EQ(dana2.login("Dana", "pw-Dana").name, "");
    EXPECT_EQ(dana2.refusal, "Already online");
}

TEST_F(Instances, PlayersOfTwoInstancesPlayAMatchWrittenOnce) {
    ServerProcess east, west;
    startInstance(east, "east");
    startInstance(west, "west");
    TestClient ann, bob;
    AuthResponse a = enter(ann, east.port(), "Ann");
    AuthResponse b = enter(bob, west.port(), "Bob");
    ASSERT_EQ(a.name, "Ann") << ann.refusal;
    ASSERT_EQ(b.name, "Bob") << bob.refusal;
    // The count online in all takes in the other instance's players.
    SmsgRoom room;
    double until = now() + 10.0;
    while (now() < until && !(ann.waitFor(room, 0.5) && room.online == 2)) {
    }
    EXPECT_EQ(room.online, 2u);
    EXPECT_EQ(room.name, "Room 1");
    ASSERT_TRUE(startAcross(ann, a, bob, b)) << east.log() << west.log();

    // Kicks both ways, each stamped once and heard by both.
    ann.send(CmsgKick(KickRequest{1, Vec2d(10, 10)}).encode());
    SmsgKick k1, k2;
    ASSERT_TRUE(bob.waitFor(k1));
    ASSERT_TRUE(ann.waitFor(k2));
    EXPECT_EQ(k1.index, 1u);
    EXPECT_EQ(k1.kickTime, k2.kickTime);
    bob.send(CmsgKick(KickRequest{6, Vec2d(-10, 5)}).encode());
    ASSERT_TRUE(ann.waitFor(k1));
    EXPECT_EQ(k1.index, 6u);

    // While Ann plays on west, nobody on east can draw her into a second match.
    TestClient cid;
    AuthResponse c = enter(cid, east.port(), "Cid");
    ASSERT_EQ(c.name, "Cid") << cid.refusal;
    cid.send(CmsgInvite(InviteRequest{0, 1, a.id}).encode());
    SmsgChat notice;
    ASSERT_TRUE(cid.waitFor(notice));
    EXPECT_EQ(notice.text, "That player cannot be invited now");

    ann.send(CmsgCapitulate().encode());
    SmsgEnd endA, endB;
    ASSERT_TRUE(ann.waitFor(endA));
    ASSERT_TRUE(bob.waitFor(endB));

    // Once over, west lets Ann go and east has her free again.
    until = now() + 10.0;
    SmsgInvited invited;
    do {
        cid.send(CmsgInvite(InviteRequest{0, 1, a.id}).encode());
    } while (!ann.waitFor(invited, 0.3) && now() < until);
    EXPECT_EQ(invited.id, c.id);

    ann.send(CmsgExit().encode());
    bob.send(CmsgExit().encode());
    EXPECT_TRUE(ann.closedByServer());
    EXPECT_TRUE(bob.closedByServer());

    // The match ran on Bob's instance, which wrote it; east wrote nothing.
    EXPECT_TRUE(west.waitLog("match result: Ann 0 - 0 Bob, won by the guest (capitulation)")) << west.log();
    EXPECT_EQ(east.log().find("match result"), std::string::npos) << east.log();
    using Counts = std::array<uint32_t, 4>;
    EXPECT_EQ(countsOf(east.port(), "Ann").values, (Counts{1, 0, 1, 0}));
    EXPECT_EQ(countsOf(east.port(), "Bob").values, (Counts{1, 1, 0, 0}));
}

TEST_F(Instances, WhenEitherInstanceDiesTheMatchEndsOnceOnTheOther) {
    struct Case {
        const char* what;
        bool runnerDies; // west runs the match; east is Ann's
        bool backAtOnce; // started again under its name before the others look
    };
    for (const Case& c :
         {Case{"west, which runs the match, dies", true, false}, Case{"east, Ann's, dies", false, false},
          Case{"west dies and is back at once", true, true}}) {
        SCOPED_TRACE(c.what);
        ServerProcess east, west;
        startInstance(east, "east", {"--stats", "0.2"});
        startInstance(west, "west", {"--stats", "0.2"});
        TestClient ann, bob;
        AuthResponse a = enter(ann, east.port(), "Ann");
        AuthResponse b = enter(bob, west.port(), "Bob");
        ASSERT_EQ(a.name, "Ann") << ann.refusal;
        ASSERT_EQ(b.name, "Bob") << bob.refusal;
        const auto annBefore = a.values, bobBefore = b.values;
        ASSERT_TRUE(startAcross(ann, a, bob, b)) << east.log() << west.log();
        ann.send(CmsgKick(KickRequest{1, Vec2d(10, 10)}).encode());
        SmsgKick k;
        ASSERT_TRUE(bob.waitFor(k));

        ServerProcess& dies = c.runnerDies ? west : east;
        ServerProcess& lives = c.runnerDies ? east : west;
        TestClient& survivor = c.runnerDies ? ann : bob;
        ASSERT_EQ(dies.stop(SIGKILL), 128 + SIGKILL);
        if (c.backAtOnce)
            startInstance(dies, "west", {"--stats", "0.2"});
        SmsgEndReason why;
        ASSERT_TRUE(survivor.waitFor(why, 10.0)) << lives.log();
        EXPECT_EQ(why.reason, static_cast<uint32_t>(EndReasonCode::left));
        EXPECT_EQ(why.winner, c.runnerDies ? 1u : 2u);
        SmsgEnd end;
        ASSERT_TRUE(survivor.waitFor(end));
        survivor.send(CmsgExit().encode());
        EXPECT_TRUE(survivor.closedByServer());

        // One match for each. The survivor wins it, unless the instance that
        // came back ended its open match first: the first result stands.
        AuthResponse annBack = countsOf(lives.port(), "Ann"), bobBack = countsOf(lives.port(), "Bob");
        ASSERT_EQ(annBack.name, "Ann");
        ASSERT_EQ(bobBack.name, "Bob");
        const auto annAfter = annBack.values, bobAfter = bobBack.values;
        EXPECT_EQ(annAfter[0], annBefore[0] + 1);
        EXPECT_EQ(bobAfter[0], bobBefore[0] + 1);
        if (!c.backAtOnce) {
            EXPECT_TRUE(lives.waitLog("match result:")) << lives.log();
            EXPECT_EQ(annAfter[1], annBefore[1] + (c.runnerDies ? 1 : 0));
            EXPECT_EQ(bobAfter[1], bobBefore[1] + (c.runnerDies ? 0 : 1));
        }
        EXPECT_TRUE(lives.waitLog("stats: ")) << lives.log();
    }
}

TEST_F(Instances, LosingTheBusEndsAMatchAcrossInstancesOnBothSidesWithANotice) {
    ServerProcess east, west;
    startInstance(east, "east");
    startInstance(west, "west");
    TestClient ann, bob;
    AuthResponse a = enter(ann, east.port(), "Ann");
    AuthResponse b = enter(bob, west.port(), "Bob");
    ASSERT_EQ(a.name, "Ann") << ann.refusal;
    ASSERT_EQ(b.name, "Bob") << bob.refusal;
    ASSERT_TRUE(startAcross(ann, a, bob, b)) << east.log() << west.log();
    redis.stop();
    const std::string why = "The link between the servers was lost; the match ends here and does not count";
    for (TestClient* c : {&ann, &bob}) {
        SmsgChat notice;
        ASSERT_TRUE(c->waitFor(notice, 10.0));
        EXPECT_EQ(notice.text, why);
        SmsgEndReason reason;
        ASSERT_TRUE(c->waitFor(reason));
        EXPECT_EQ(reason.reason, static_cast<uint32_t>(EndReasonCode::shutdown));
        SmsgEnd end;
        EXPECT_TRUE(c->waitFor(end));
    }
    // Written once, by the instance that ran it, and unrated.
    EXPECT_TRUE(west.waitLog("match result: Ann 0 - 0 Bob, drawn (bus lost)")) << west.log();
    EXPECT_EQ(east.log().find("match result"), std::string::npos) << east.log();
    EXPECT_EQ(west.log().find("ratings:"), std::string::npos) << west.log();
}

TEST_F(Instances, ABusThatCannotBeUsedStopsTheStartWithAReason) {
    struct Case {
        std::string bus, error;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:1", "cannot reach Redis at 127.0.0.1:1"},
        {"redis://127.0.0.1", "the bus is redis://HOST:PORT"},
        {"redis://user:secret@127.0.0.1:6379", "the bus is redis://HOST:PORT"},
        {"http://127.0.0.1:80", "the bus is redis://HOST:PORT"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bus);
        ServerProcess s;
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), {"--bus", k.bus});
        EXPECT_FALSE(s.start(args));
        EXPECT_NE(s.log().find(k.error), std::string::npos) << s.log();
    }
    // Without a bus nothing changes: no instance in the lines.
    ServerProcess alone;
    ASSERT_TRUE(alone.start(fastHashArgs)) << alone.log();
    EXPECT_EQ(alone.log().find("["), std::string::npos) << alone.log();
}

} // namespace
