// The extensions against a real server: the offer after login, what a client
// built to the 42 opcodes sees (nothing more than before), what taking one up
// that was not offered costs, the match clock, and a player coming back to
// its running match.
#include "testserver.h"

#include "net/clockfilter.h"
#include "net/extensions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Extensions : public ::testing::Test {
protected:
    void startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse* info = nullptr) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        AuthResponse r = c->login(name, "secret-" + name);
        EXPECT_EQ(r.name, name) << c->refusal;
        if (info)
            *info = r;
        return c;
    }

    static void take(TestClient& c, std::vector<ExtensionEntry> list) {
        c.send(CmsgExtensions(ExtensionList{list}).encode());
    }

    // Skips other messages until one of type M; everything skipped must pass `skipped`.
    template <class M>
    static bool waitSkipping(TestClient& c, M& out, const std::function<void(const WorldPacket&)>& skipped,
                             double secs = 5.0) {
        while (std::unique_ptr<WorldPacket> p = c.next(secs)) {
            if (p->getOpcode() == M::opcode)
                return M::decode(*p, out);
            skipped(*p);
        }
        return false;
    }

    ServerProcess server;
};

TEST_F(Extensions, AClientBuiltToTheGameSeesTheOfferOnlyAndNoExtensionMessageAfter) {
    startServer({"--clock-every", "0.02"});
    AuthResponse ai, bi;
    auto a = player("Ann", &ai); // takes up the match clock
    auto b = player("Bob", &bi); // takes up nothing: drops the offer as unknown
    ASSERT_TRUE(a->offered);
    ASSERT_TRUE(b->offered);
    std::vector<std::string> names;
    for (const ExtensionEntry& e : b->offer.extensions)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"match-clock", "end-reason", "resume", "handover", "spectate",
                                               "records", "maps", "spells", "ratings", "mines", "rooms",
                                               "clock", "community"}));
    take(*a, {{"match-clock", 1}, {"end-reason", 1}});
    ASSERT_TRUE(playToStart(*a, ai.id, *b, bi.id));
    a->send(CmsgKick(KickRequest{1, Vec2d(10, 10)}).encode());

    // Ann hears the clock several times over; Bob, in the same match, never.
    SmsgMatchClock tick;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(a->waitFor(tick)) << i;
    SmsgKick kick;
    ASSERT_TRUE(b->waitFor(kick));
    for (auto& p : b->sync())
        EXPECT_LT(p->getOpcode(), NUM_MSG_TYPES) << opcodeName(p->getOpcode());

    // Ann gives up: Ann hears why, Bob only the end, as before.
    a->send(CmsgCapitulate().encode());
    SmsgEndReason why;
    ASSERT_TRUE(a->waitFor(why));
    EXPECT_EQ(why.reason, uint32_t(EndReasonCode::capitulation));
    EXPECT_EQ(why.winner, 2u);
    SmsgEnd end;
    ASSERT_TRUE(a->expect(end)) << "the reason comes right before the end";
    bool extensionSeen = false;
    ASSERT_TRUE(waitSkipping(
        *b, end, [&](const WorldPacket& p) { extensionSeen |= isExtensionOpcode(p.getOpcode()); }));
    for (auto& p : b->sync())
        extensionSeen |= isExtensionOpcode(p->getOpcode());
    EXPECT_FALSE(extensionSeen);
}

TEST_F(Extensions, TakingUpWhatWasNotOfferedIsAViolation) {
    struct Case {
        const char* what;
        bool offered; // the server offers extensions
        std::function<void(TestClient&)> send;
        const char* logged;
    };
    const Case cases[] = {
        {"an unknown name", true,
         [](TestClient& c) {
             take(c, {{"teleport", 1}});
         },
         "extension teleport v1 was not offered"},
        {"a later version", true,
         [](TestClient& c) {
             take(c, {{"resume", 2}});
         },
         "extension resume v2 was not offered"},
        {"twice", true,
         [](TestClient& c) {
             take(c, {{"resume", 1}});
             take(c, {});
         },
         "extensions taken up twice"},
        {"a bad list", true,
         [](TestClient& c) {
             take(c, {{"resume", 1}, {"resume", 1}});
         },
         "bad extension list"},
        {"from a server that offers none", false,
         [](TestClient& c) {
             take(c, {{"match-clock", 1}});
         },
         "extensions taken up before any were offered"},
        {"a resume from a server that offers none", false,
         [](TestClient& c) {
             c.send(CmsgResume(ResumeRequest{"Zed", std::string(32, 'a')}).encode());
         },
         "resume was never offered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess s;
        std::vector<std::string> args = fastHashArgs;
        if (!c.offered)
            args.push_back("--no-extensions");
        ASSERT_TRUE(s.start(args)) << s.log();
        TestClient client;
        ASSERT_TRUE(client.connect(s.port()));
        ASSERT_EQ(client.login("Zed", "pw").name, "Zed") << client.refusal;
        EXPECT_EQ(client.offered, c.offered);
        c.send(client);
        EXPECT_TRUE(client.closedByServer());
        EXPECT_TRUE(s.waitLog(c.logged)) << s.log();
    }
    // Before any login nothing has been offered yet.
    startServer();
    TestClient early;
    ASSERT_TRUE(early.connect(server.port()));
    take(early, {{"resume", 1}});
    EXPECT_TRUE(early.closedByServer());
    EXPECT_TRUE(server.waitLog("extensions taken up before any were offered"));
}

TEST_F(Extensions, KickStampsNeverFallBehindTheClock) {
    startServer({"--clock-every", "0.01", "--kick-rate", "1000"});
    AuthResponse ai, bi;
    auto a = player("Ann", &ai);
    auto b = player("Bob", &bi);
    take(*a, {{"match-clock", 1}});
    take(*b, {{"match-clock", 1}});
    ASSERT_TRUE(playToStart(*a, ai.id, *b, bi.id));
    // Kicks from both sides, interleaved with the clock on the wire.
    for (int i = 0; i < 40; ++i) {
        (i % 2 ? a : b)->send(CmsgKick(KickRequest{i % 2 ? 1u : 6u, Vec2d(1, 0)}).encode());
        if (i % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(15)); // spread over clock periods
    }
    double lastClock = -1, lastStamp = -1;
    int kicks = 0, ticks = 0;
    while (kicks < 40) {
        std::unique_ptr<WorldPacket> p = b->next();
        ASSERT_TRUE(p) << "after " << kicks << " kicks";
        SmsgMatchClock tick;
        SmsgKick kick;
        if (SmsgMatchClock::decode(*p, tick)) {
            EXPECT_GE(tick.time, lastClock);
            EXPECT_GE(tick.time, lastStamp) << "a clock message before a kick it covers";
            lastClock = tick.time;
            ++ticks;
        } else if (SmsgKick::decode(*p, kick)) {
            EXPECT_GT(kick.kickTime, lastStamp);
            EXPECT_GT(kick.kickTime, lastClock) << "a kick stamped before a clock message already sent";
            lastStamp = kick.kickTime;
            ++kicks;
        }
    }
    EXPECT_GT(ticks, 0);
}

TEST_F(Extensions, ADroppedPlayerComesBackToItsRunningMatch) {
    startServer({"--grace", "30"});
    AuthResponse ai, bi;
    auto a = player("Ann", &ai);
    auto b = player("Bob", &bi);
    std::vector<ExtensionEntry> all = {{"match-clock", 1}, {"end-reason", 1}, {"resume", 1}};
    take(*a, all);
    take(*b, all);
    SmsgResumeToken token, annToken;
    ASSERT_TRUE(b->waitFor(token));
    ASSERT_TRUE(a->waitFor(annToken));
    SmsgStart start;
    a->send(CmsgInvite(InviteRequest{0, 1, bi.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->waitFor(inv));
    b->send(CmsgAccept(AcceptRequest{ai.id, 1}).encode());
    a->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    b->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    ASSERT_TRUE(b->waitFor(start));
    std::vector<Kick> seen;
    for (uint32_t piece : {1u, 3u}) {
        a->send(CmsgKick(KickRequest{piece, Vec2d(50, 20)}).encode());
        SmsgKick k;
        ASSERT_TRUE(b->waitFor(k));
        seen.push_back(k);
    }
    b->close();

    SmsgOpponentAway away;
    ASSERT_TRUE(a->waitFor(away));
    EXPECT_EQ(away.id, bi.id);
    EXPECT_GT(away.graceLeft, 25.0);
    // Kicks go on while Bob is away: they are part of the match he comes back to.
    a->send(CmsgKick(KickRequest{2, Vec2d(-30, 40)}).encode());
    SmsgKick during;
    ASSERT_TRUE(a->waitFor(during));
    seen.push_back(during);

    TestClient back;
    ASSERT_TRUE(back.connect(server.port()));
    ASSERT_EQ(back.resume("Bob", token.token).name, "Bob") << back.refusal;
    ASSERT_TRUE(back.offered);
    take(back, all);
    SmsgResumeToken next;
    ASSERT_TRUE(back.expect(next));
    EXPECT_EQ(next.matchFollows, 1);
    EXPECT_NE(next.token, token.token) << "each resume gives a new token";
    SmsgMatchResume rebuild;
    ASSERT_TRUE(back.expect(rebuild));
    EXPECT_EQ(rebuild.opponentId, ai.id);
    EXPECT_EQ(rebuild.hostFlag, 0);
    EXPECT_EQ(rebuild.startMs, start.startMs);
    ASSERT_EQ(rebuild.pieces.size(), start.pieces.size());
    for (size_t i = 0; i < start.pieces.size(); ++i) {
        EXPECT_EQ(rebuild.pieces[i].index, start.pieces[i].index);
        EXPECT_EQ(rebuild.pieces[i].position.x, start.pieces[i].position.x);
        EXPECT_EQ(rebuild.pieces[i].position.y, start.pieces[i].position.y);
    }
    ASSERT_EQ(rebuild.kickCount, seen.size());
    SmsgMatchKicks log;
    ASSERT_TRUE(back.expect(log));
    ASSERT_EQ(log.kicks.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(log.kicks[i].kickTime, seen[i].kickTime) << i;
        EXPECT_EQ(log.kicks[i].index, seen[i].index) << i;
    }
    SmsgOpponentBack again;
    ASSERT_TRUE(a->waitFor(again));
    EXPECT_EQ(again.id, bi.id);
    // Play goes on for both, and the used token opens nothing any more.
    a->send(CmsgKick(KickRequest{4, Vec2d(5, 5)}).encode());
    SmsgKick live;
    ASSERT_TRUE(back.waitFor(live));
    EXPECT_EQ(live.index, 4u);
    TestClient thief;
    ASSERT_TRUE(thief.connect(server.port()));
    EXPECT_EQ(thief.resume("Bob", token.token).name, "");
    EXPECT_EQ(thief.refusal, "Resume token already used; log in with your password");
    EXPECT_EQ(server.log().find(token.token), std::string::npos) << "a token reached the log";
}

// The host's line drops: the guest, holding the same match, runs the model
// and its reports count; the old host comes back on side 1 without it.
TEST_F(Extensions, TheGuestRunsTheModelWhileTheHostIsAway) {
    startServer({"--grace", "30", "--goal-refusals", "0"}); // made-up goals, counted unchecked
    AuthResponse ai, bi;
    auto a = player("Ann", &ai);
    auto b = player("Bob", &bi);
    std::vector<ExtensionEntry> all = {{"match-clock", 1}, {"end-reason", 1}, {"resume", 1}, {"handover", 1}};
    take(*a, all);
    take(*b, all);
    SmsgResumeToken annToken, bobToken;
    ASSERT_TRUE(a->waitFor(annToken));
    ASSERT_TRUE(b->waitFor(bobToken));
    a->send(CmsgInvite(InviteRequest{0, 1, bi.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->waitFor(inv));
    b->send(CmsgAccept(AcceptRequest{ai.id, 1}).encode());
    a->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    b->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart start;
    ASSERT_TRUE(b->waitFor(start));
    a->send(HmsgGoal(GoalReport{1}).encode());
    SmsgGoal first;
    ASSERT_TRUE(b->waitFor(first));
    a->close();

    SmsgTakeModel handover;
    ASSERT_TRUE(b->waitFor(handover));
    EXPECT_EQ(handover.hostScore, 1u);
    EXPECT_EQ(handover.guestScore, 0u);
    b->send(HmsgGoal(GoalReport{2}).encode());
    SmsgGoal second;
    ASSERT_TRUE(b->waitFor(second));
    EXPECT_EQ(second.hostScore, 1u);
    EXPECT_EQ(second.guestScore, 1u);

    TestClient back;
    ASSERT_TRUE(back.connect(server.port()));
    ASSERT_EQ(back.resume("Ann", annToken.token).name, "Ann") << back.refusal;
    take(back, all);
    SmsgResumeToken next;
    ASSERT_TRUE(back.expect(next));
    SmsgMatchResume rebuild;
    ASSERT_TRUE(back.expect(rebuild));
    EXPECT_EQ(rebuild.hostFlag, 2) << "side 1, the model stays with the guest";
    EXPECT_EQ(rebuild.hostScore, 1u);
    EXPECT_EQ(rebuild.guestScore, 1u);
    // A report the old host still had on its way is not counted, and does not
    // break its connection.
    back.send(HmsgGoal(GoalReport{1}).encode());
    b->send(HmsgGoal(GoalReport{1}).encode());
    SmsgGoal third;
    ASSERT_TRUE(back.waitFor(third));
    EXPECT_EQ(third.hostScore, 2u);
    EXPECT_EQ(third.guestScore, 1u);
}

TEST_F(Extensions, PastTheGraceTheOneWhoStayedWins) {
    startServer({"--grace", "0.3"});
    AuthResponse ai, bi;
    auto a = player("Ann", &ai);
    auto b = player("Bob", &bi);
    take(*a, {{"end-reason", 1}, {"resume", 1}});
    take(*b, {{"resume", 1}});
    SmsgResumeToken token;
    ASSERT_TRUE(b->waitFor(token));
    ASSERT_TRUE(playToStart(*a, ai.id, *b, bi.id));
    // The host goes: the guest is told, waits, and wins.
    const double dropped = seconds();
    a->close();
    SmsgOpponentAway away;
    ASSERT_TRUE(b->waitFor(away));
    SmsgEnd end;
    ASSERT_TRUE(b->waitFor(end));
    EXPECT_GE(seconds() - dropped, 0.3) << "the match waited for the grace";
    EXPECT_TRUE(server.waitLog("won by the guest (dropped)")) << server.log();
    EXPECT_EQ(server.log().find("NOT STORED"), std::string::npos);

    // Ann comes back after the end: to the lobby, no match follows.
    TestClient late;
    ASSERT_TRUE(late.connect(server.port()));
    SmsgResumeToken annToken;
    // Ann's first token came on the closed line; log in with the password instead.
    ASSERT_EQ(late.login("Ann", "secret-Ann").name, "Ann") << late.refusal;
    take(late, {{"resume", 1}});
    ASSERT_TRUE(late.expect(annToken));
    EXPECT_EQ(annToken.matchFollows, 0);
}

TEST_F(Extensions, ExitWaitsForNoGrace) {
    startServer({"--grace", "30"});
    AuthResponse ai, bi;
    auto a = player("Ann", &ai);
    auto b = player("Bob", &bi);
    take(*a, {{"end-reason", 1}, {"resume", 1}});
    take(*b, {{"end-reason", 1}, {"resume", 1}});
    ASSERT_TRUE(playToStart(*a, ai.id, *b, bi.id));
    b->send(CmsgExit().encode());
    SmsgEndReason why;
    ASSERT_TRUE(a->waitFor(why, 5.0)) << server.log();
    EXPECT_EQ(why.reason, uint32_t(EndReasonCode::left));
    EXPECT_EQ(why.winner, 1u);
}

} // namespace

// The clock over the connection, for a client without UDP: the server's two
// moments lie between the probe's sending and the answer's arrival, so on one
// machine the filtered offset is within the round trip of zero. A client that
// did not take it up breaks the protocol.
TEST_F(Extensions, TheClockIsMeasuredOverTheConnection) {
    startServer();
    auto wall = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    auto ann = player("Ann");
    take(*ann, {{"clock", 1}});
    ClockFilter filter;
    for (int i = 0; i < 8; ++i) {
        const double t1 = wall();
        ann->send(CmsgClock(ClockProbe{t1}).encode());
        SmsgClock r;
        ASSERT_TRUE(ann->waitFor(r));
        const double t4 = wall();
        EXPECT_EQ(r.t1, t1) << "the probe's time comes back as sent";
        EXPECT_LE(r.t2, r.t3);
        EXPECT_TRUE(filter.add(r.t1, r.t2, r.t3, t4));
    }
    EXPECT_LE(std::fabs(filter.best().offset), filter.best().delay / 2 + 1e-3);
    EXPECT_LT(filter.best().delay, 1.0);

    auto bob = player("Bob");
    bob->send(CmsgClock(ClockProbe{wall()}).encode());
    EXPECT_TRUE(bob->closedByServer());
    EXPECT_TRUE(server.waitLog("clock was not taken up")) << server.log();
}
