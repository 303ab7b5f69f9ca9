// The server plays every match itself from the start positions and the
// stamped kicks: a host's goal that its own run does not have is refused and,
// refused often enough, costs the host the match; a host's report of where the
// pieces are is compared with it and a difference is logged with its size.
#include "testserver.h"

#include "sim/match.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

class Referee : public ::testing::Test {
protected:
    void startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse* info) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        *info = c->login(name, "secret-" + name);
        EXPECT_EQ(info->name, name) << c->refusal;
        return c;
    }

    ServerProcess server;
};

TEST_F(Referee, GoalsThatDidNotHappenAreRefusedUntilTheHostForfeits) {
    struct Case {
        const char* refusals;
        std::vector<uint32_t> claimed; // sides the lying host reports, the last one ends the match
    };
    const Case cases[] = {
        {"3", {1, 2, 1}}, // its own goals and the opponent's alike
        {"1", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--goal-refusals ") + c.refusals);
        ServerProcess s;
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), {"--goal-refusals", c.refusals});
        ASSERT_TRUE(s.start(args)) << s.log();
        TestClient host, guest;
        ASSERT_TRUE(host.connect(s.port()));
        ASSERT_TRUE(guest.connect(s.port()));
        AuthResponse hi = host.login("Liar", "pw-liar"), gi = guest.login("Fair", "pw-fair");
        ASSERT_TRUE(playToStart(host, hi.id, guest, gi.id));

        for (size_t i = 0; i < c.claimed.size(); ++i) {
            SCOPED_TRACE(i);
            // Nothing has moved: no goal can have been scored.
            host.send(HmsgGoal(GoalReport{c.claimed[i]}).encode());
            SmsgChat notice;
            ASSERT_TRUE(host.waitFor(notice));
            EXPECT_EQ(notice.sender, "*");
            EXPECT_NE(notice.text.find("Goal refused"), std::string::npos) << notice.text;
            if (i + 1 < c.claimed.size()) {
                for (auto& p : guest.sync())
                    EXPECT_NE(p->getOpcode(), uint32_t(SMSG_GOAL)) << "a refused goal was relayed";
            }
        }
        for (TestClient* cl : {&host, &guest}) {
            SmsgEnd end;
            ASSERT_TRUE(cl->waitFor(end));
            EXPECT_EQ(end.hostScore, 0u);
            EXPECT_EQ(end.guestScore, 0u);
        }
        EXPECT_TRUE(
            s.waitLog("loses by forfeit after " + std::to_string(c.claimed.size()) + " refused goals"));
        EXPECT_TRUE(s.waitLog("match result: Liar 0 - 0 Fair, won by the guest (forfeit)"));
        // The forfeit counts as a loss for the liar.
        host.close();
        guest.close();
        TestClient again;
        ASSERT_TRUE(again.connect(s.port()));
        EXPECT_EQ(again.login("Liar", "pw-liar").values, (std::array<uint32_t, 4>{1, 0, 1, 0}));
    }
}

// The host's goalkeeper runs into the ball, which rolls into the guest's goal
// while the guest's goalkeeper has stepped aside. Claimed before the ball gets
// there the goal is refused; claimed as an honest host does, once the match
// clock has passed the goal's moment (worked out here from the stamped kicks,
// as every player does), it counts.
TEST_F(Referee, AGoalCountsOnceTheServersMatchHasIt) {
    startServer({"--clock-every", "0.05"});
    AuthResponse hi, gi;
    auto host = player("Ann", &hi);
    auto guest = player("Bob", &gi);
    host->send(CmsgExtensions(ExtensionList{{{"match-clock", 1}}}).encode());
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    guest->send(CmsgKick(KickRequest{5, Vec2d(100, 0)}).encode());
    SmsgKick first, second;
    ASSERT_TRUE(host->waitFor(first));
    host->send(CmsgKick(KickRequest{0, Vec2d(0, 500)}).encode());
    ASSERT_TRUE(host->waitFor(second));

    World kickOff;
    ASSERT_TRUE(kickOff.loadForm("Data/playgrounds/default.form"));
    ASSERT_TRUE(kickOff.loadArrangement("Data/arrangements/default.arr"));
    for (int side : {1, 2})
        for (const PiecePosition& p : kickOffPieces(side))
            kickOff.dibs[p.index].setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
    Match match(kickOff, networkSetup());
    match.start();
    for (const SmsgKick& k : {first, second})
        match.kickAt(k.kickTime, static_cast<int>(k.index),
                     MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    match.advanceTo(second.kickTime + 10.0);
    ASSERT_FALSE(match.goals().empty()) << "the scripted kicks must score";
    const ::Match::Goal goal = match.goals().front();
    ASSERT_EQ(goal.side, 1);
    ASSERT_GT(goal.time, second.kickTime + 1.0) << "the ball takes a while to get there";

    // Too early: the ball is still on its way.
    host->send(HmsgGoal(GoalReport{1}).encode());
    SmsgChat refused;
    ASSERT_TRUE(host->waitFor(refused));
    EXPECT_NE(refused.text.find("Goal refused"), std::string::npos) << refused.text;

    SmsgMatchClock clock;
    do
        ASSERT_TRUE(host->waitFor(clock));
    while (clock.time < goal.time);
    host->send(HmsgGoal(GoalReport{1}).encode());
    for (TestClient* c : {host.get(), guest.get()}) {
        SmsgGoal counted;
        ASSERT_TRUE(c->waitFor(counted));
        EXPECT_EQ(counted.side, 1u);
        EXPECT_EQ(counted.hostScore, 1u);
        EXPECT_EQ(counted.guestScore, 0u);
    }
    // The same goal twice is one goal.
    host->send(HmsgGoal(GoalReport{1}).encode());
    ASSERT_TRUE(host->waitFor(refused));
    EXPECT_NE(refused.text.find("Goal refused"), std::string::npos) << refused.text;
    EXPECT_TRUE(server.waitLog("refused: the server's match has none (2 of 3)"));
}

TEST_F(Referee, AReportThatMovesTheBallIsLoggedWithItsSize) {
    startServer();
    AuthResponse hi, gi;
    auto host = player("Ann", &hi);
    auto guest = player("Bob", &gi);
    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(guest->waitFor(inv));
    guest->send(CmsgAccept(AcceptRequest{hi.id, 1}).encode());
    host->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    guest->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart start;
    ASSERT_TRUE(host->waitFor(start));
    ASSERT_TRUE(guest->waitFor(start));

    World w;
    ASSERT_TRUE(w.loadForm("Data/playgrounds/default.form"));
    ASSERT_TRUE(w.loadArrangement("Data/arrangements/default.arr"));
    ASSERT_EQ(w.dibs.size(), 11u);
    const MyVector3<double> ball = w.dibs[10].mpos;

    // The truth first (the ball lies still at its kick-off spot), then the
    // ball moved 37.5 along y, then a still ball said to be rolling at 12.
    CollisionPayload truth;
    // Now on the match clock: the server checks reports of the moments just past.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    truth.time = std::max(0.0, now - static_cast<double>(start.startMs) / 1000.0);
    truth.pieces = {CollisionPiece{10, Vec2d(ball.x, ball.y), Vec2d(0, 0)}};
    CollisionPayload moved = truth;
    moved.pieces[0].first.y += 37.5;
    CollisionPayload rolling = truth;
    rolling.pieces[0].second.x = -12.0;
    host->send(HmsgCollision(truth).encode());
    host->send(HmsgCollision(moved).encode());
    host->send(HmsgCollisionAfterChange(rolling).encode());
    // Relaying stays as it was.
    SmsgCollision relayed;
    ASSERT_TRUE(guest->waitFor(relayed));
    ASSERT_TRUE(guest->waitFor(relayed));
    EXPECT_EQ(relayed.pieces[0].first.y, ball.y + 37.5);
    SmsgCollisionAfterChange relayedChange;
    ASSERT_TRUE(guest->waitFor(relayedChange));

    ASSERT_TRUE(server.waitLog("differs from the server's match by 12 (piece 10)")) << server.log();
    EXPECT_TRUE(server.waitLog("differs from the server's match by 37.5 (piece 10)"));
    const std::string log = server.log();
    size_t lines = 0;
    for (size_t at = log.find("differs from the server's match"); at != std::string::npos;
         at = log.find("differs from the server's match", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "the true report is not logged\n" << log;
}

} // namespace
