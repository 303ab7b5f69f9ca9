// Several server instances on one PostgreSQL and one Redis, all started by the
// test: a name is online on one instance at most, an instance that dies frees
// its names after their lifetime, and losing Redis refuses logins plainly.
#include "pgserver.h"
#include "redisserver.h"
#include "testserver.h"

#include <gtest/gtest.h>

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
        if (PgServer::binDir().empty())
            GTEST_SKIP() << "PostgreSQL is not installed; scripts/install-packages installs it";
        if (RedisServer::program().empty())
            GTEST_SKIP() << "redis-server is not installed; scripts/install-packages installs it";
        std::string error;
        ASSERT_TRUE(pg.start(error) && pg.createDatabase("zelvik", error)) << error;
        ASSERT_TRUE(redis.start(error)) << error;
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

    PgServer pg;
    RedisServer redis;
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
