// The match core: what a step reports, how the network host walks from event
// to event, takes late kicks and scores.
#include <gtest/gtest.h>

#include <cmath>

#include "../simlogic/simfixture.h"
#include "sim/match.h"

namespace {

using V = MyVector3<double>;

Match::Setup hostSetup()
{
    Match::Setup s;
    s.kind = Match::Kind::host;
    return s;
}

Match::Setup trainingSetup()
{
    Match::Setup s;
    s.kind = Match::Kind::training;
    s.ai = false;
    s.friction = false;
    s.magic = "/nonexistent/Magic.txt";
    return s;
}

TEST(MatchTraining, ContactsAndGoalsComeBackAsEventsAfterThePass)
{
    Match m(simtest::boxWorld(), trainingSetup());
    m.start();
    // Piece 1 (x 250, y 150) straight at piece 6 (x 250, y 450): they meet
    // when the gap of 260 is closed at 400 per second.
    ASSERT_TRUE(m.kick(1, V(0, 400, 0)));
    std::vector<MatchEvent> contacts;
    for (int pass = 0; pass < 100 && contacts.empty(); ++pass) {
        m.step(0.01f);
        for (const MatchEvent& e : m.events())
            if (e.kind == MatchEvent::contact)
                contacts.push_back(e);
    }
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].type, event_piece);
    EXPECT_EQ(contacts[0].piece, 1);
    EXPECT_EQ(contacts[0].partner, 6);
    EXPECT_NEAR(contacts[0].time, 260.0 / 400.0, 1e-6);

    // The ball out across the far end: side 1 scores, the field is reset.
    m.world().dibs[10].setPosition(V(500, 590, 0));
    ASSERT_TRUE(m.kick(10, V(0, 300, 0)));
    int goals = 0;
    for (int pass = 0; pass < 20; ++pass) {
        m.step(0.01f);
        for (const MatchEvent& e : m.events())
            if (e.kind == MatchEvent::goal) {
                ++goals;
                EXPECT_EQ(e.side, 1);
            }
    }
    EXPECT_EQ(goals, 1);
    EXPECT_EQ(m.score1(), 1);
    EXPECT_EQ(m.world().dibs[10].mpos.y, 300.0);
}

TEST(MatchTraining, KicksAreRefusedForDeadPiecesAndAfterTheEnd)
{
    Match m(simtest::boxWorld(), trainingSetup());
    m.start();
    m.world().dibs[3].group = group_dead;
    EXPECT_FALSE(m.kick(3, V(100, 0, 0)));
    EXPECT_FALSE(m.kick(11, V(100, 0, 0)));
    EXPECT_FALSE(m.kick(-1, V(100, 0, 0)));
    m.rules().elapsed = m.rules().timeLimit;
    m.step(0.01f);
    EXPECT_TRUE(m.over());
    EXPECT_FALSE(m.kick(2, V(100, 0, 0)));
}

TEST(MatchHost, EventsComeInTimeOrderWithTheStateJustAfterThem)
{
    Match m(simtest::boxWorld(), hostSetup());
    m.start();
    m.kickAt(0.0, 1, V(0, 400, 0));
    m.takeEvents();
    m.advanceTo(0.6);
    EXPECT_TRUE(m.takeEvents().empty()) << "no report before its time";
    m.advanceTo(0.9); // piece 6 reaches the far wall only at 0.9625
    const std::vector<MatchEvent> ev = m.takeEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, event_piece);
    EXPECT_DOUBLE_EQ(ev[0].time, 0.65);
    ASSERT_EQ(ev[0].count, 2);
    EXPECT_EQ(ev[0].ids[0], 1);
    EXPECT_EQ(ev[0].ids[1], 6);
    // Equal masses head-on: piece 1 stops where it touched, piece 6 moves on.
    EXPECT_NEAR(ev[0].pos[0].y, 150 + 260, 1e-9);
    EXPECT_NEAR(ev[0].vel[0].y, 0.0, 1e-9);
    EXPECT_NEAR(ev[0].vel[1].y, 400.0, 1e-9);
    EXPECT_DOUBLE_EQ(m.world().simTime, 0.9);
}

TEST(MatchHost, TwoEventsDueTogetherAreBothReportedInOneAdvance)
{
    Match m(simtest::boxWorld(), hostSetup());
    m.start();
    m.kickAt(0.0, 1, V(0, 400, 0)); // meets piece 6 at 0.65
    m.kickAt(0.0, 3, V(0, 400, 0)); // meets piece 8 at 0.65
    m.takeEvents();
    m.advanceTo(0.7);
    const std::vector<MatchEvent> ev = m.takeEvents();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_DOUBLE_EQ(ev[0].time, ev[1].time);
}

TEST(MatchHost, AKickAtExactlyTheCurrentTimeIsAppliedThere)
{
    Match m(simtest::boxWorld(), hostSetup());
    m.start();
    m.advanceTo(2.0);
    const MatchEvent k = m.kickAt(2.0, 7, V(0, -100, 0));
    EXPECT_EQ(k.count, 1);
    EXPECT_EQ(k.ids[0], 7);
    EXPECT_DOUBLE_EQ(k.time, 2.0);
    EXPECT_DOUBLE_EQ(m.world().dibs[7].vel.y, -100.0);
    EXPECT_DOUBLE_EQ(m.world().dibs[7].mpos.y, 450.0);
}

// A late kick must end where an on-time one would, also when a contact lies
// between the kick and now (the straight-line rewind would push the pieces
// through each other).
TEST(MatchHost, ALateKickGoesBackThroughTheSnapshotsAndMatchesAnOnTimeKick)
{
    Match onTime(simtest::boxWorld(), hostSetup());
    onTime.start();
    onTime.kickAt(0.0, 1, V(0, 400, 0));
    onTime.advanceTo(0.3);
    onTime.kickAt(0.3, 6, V(0, -200, 0));
    onTime.advanceTo(2.0);
    const std::vector<MatchEvent> onTimeEvents = onTime.takeEvents();

    Match late(simtest::boxWorld(), hostSetup());
    late.start();
    late.kickAt(0.0, 1, V(0, 400, 0));
    late.advanceTo(1.0); // 1 met 6 at 0.65 without the kick; that was reported
    std::vector<MatchEvent> before = late.takeEvents();
    ASSERT_FALSE(before.empty());
    late.kickAt(0.3, 6, V(0, -200, 0));
    late.advanceTo(2.0);
    const std::vector<MatchEvent> after = late.takeEvents();

    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_NEAR(late.world().dibs[i].mpos.x, onTime.world().dibs[i].mpos.x, 1e-9) << i;
        EXPECT_NEAR(late.world().dibs[i].mpos.y, onTime.world().dibs[i].mpos.y, 1e-9) << i;
        EXPECT_NEAR(late.world().dibs[i].vel.y, onTime.world().dibs[i].vel.y, 1e-9) << i;
    }
    // The contacts of the kicked match are reported after the late kick, nothing at or before the kick again.
    ASSERT_FALSE(after.empty());
    for (const MatchEvent& e : after)
        EXPECT_GT(e.time, 0.3);
    bool found = false;
    for (const MatchEvent& e : after)
        for (const MatchEvent& o : onTimeEvents)
            if (e.kind == o.kind && std::fabs(e.time - o.time) < 1e-9 && e.piece == o.piece)
                found = true;
    EXPECT_TRUE(found);
}

TEST(MatchHost, AGoalIsReportedOnceAndTheFieldGoesBackToTheKickOff)
{
    Match m(simtest::boxWorld(), hostSetup());
    m.start();
    m.kickAt(0.0, 10, V(0, -300, 0)); // ball from y 300 out across y = 0 at t = 1
    m.takeEvents();
    m.advanceTo(3.0);
    const std::vector<MatchEvent> ev = m.takeEvents();
    int goals = 0;
    for (const MatchEvent& e : ev)
        if (e.kind == MatchEvent::goal) {
            ++goals;
            EXPECT_EQ(e.side, 2);
            EXPECT_NEAR(e.time, 1.0, 1e-12);
        }
    EXPECT_EQ(goals, 1);
    EXPECT_EQ(m.score2(), 1);
    EXPECT_EQ(m.score1(), 0);
    EXPECT_EQ(m.world().dibs[10].mpos.y, 300.0);
    EXPECT_EQ(m.world().dibs[10].vel.y, 0.0);
    EXPECT_DOUBLE_EQ(m.world().simTime, 3.0);

    // A kick from before the goal cannot undo it: it happens at the goal.
    const MatchEvent k = m.kickAt(0.5, 2, V(50, 0, 0));
    EXPECT_DOUBLE_EQ(k.time, 1.0);
    EXPECT_EQ(m.score2(), 1);
    for (const MatchEvent& e : m.takeEvents())
        EXPECT_NE(e.kind, MatchEvent::goal);
}

TEST(MatchHost, RestoreGivesBackTheSnapshotExactly)
{
    Match m(simtest::boxWorld(), hostSetup());
    m.start();
    m.kickAt(0.0, 4, V(120, 333, 0));
    m.advanceTo(0.77);
    const Match::Snapshot s = m.snapshot();
    m.advanceTo(5.0);
    m.restore(s);
    EXPECT_DOUBLE_EQ(m.world().simTime, 0.77);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(m.world().dibs[i].mpos.x, s.dibs[i].mpos.x);
        EXPECT_EQ(m.world().dibs[i].vel.y, s.dibs[i].vel.y);
    }
}

} // namespace
