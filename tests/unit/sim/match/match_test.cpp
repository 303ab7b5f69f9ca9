// The match core: what a step reports, how a network match walks from event
// to event, takes late kicks and scores, and that it comes out the same to
// the last bit however its kicks arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "sim/match.h"
#include "unit/sim/rules/simfixture.h"

namespace {

using V = MyVector3<double>;

Match::Setup netSetup(bool friction = false) {
    Match::Setup s = networkSetup();
    s.friction = friction;
    return s;
}

Match::Setup trainingSetup() {
    Match::Setup s;
    s.kind = Match::Kind::training;
    s.ai = false;
    s.friction = false;
    s.magic = "/nonexistent/Magic.txt";
    return s;
}

TEST(MatchTraining, ContactsAndGoalsComeBackAsEventsAfterThePass) {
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

// The goal test of a training pass: the ball's centre past an end scores,
// the score shows, and the field is back at its kick-off.
TEST(MatchTraining, GoalAtEachEndCountsAndResetsTheField) {
    const World loaded = simtest::makeWorld();
    Match m(loaded, trainingSetup());
    int shown1 = -1, shown2 = -1;
    m.setScoreHook([&](int a, int b) {
        shown1 = a;
        shown2 = b;
    });
    m.start();
    EXPECT_EQ(shown1, 0);
    EXPECT_EQ(shown2, 0);
    struct Case {
        double y;
        int goal;
        int score1, score2;
    } cases[] = {
        {600.0, 0, 0, 0},                                                      // on the line is not a goal
        {0.0, 0, 0, 0},   {600.5, 1, 1, 0}, {-0.5, 2, 1, 1}, {601.0, 1, 2, 1}, // consecutive goals all count
    };
    World& running = m.world();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        running.dibs[10].mpos = V(500.0, c.y, 0.0);
        running.dibs[10].vel = V(0.0, 30.0, 0.0);
        running.dibs[3].mpos = V(1.0, 2.0, 0.0);
        running.dibs[3].life = 5.0f;
        running.dibs[3].selected = true;
        m.advance(0.01f);
        int goal = 0;
        for (const MatchEvent& e : m.events())
            if (e.kind == MatchEvent::goal)
                goal = e.side;
        EXPECT_EQ(goal, c.goal);
        EXPECT_FALSE(m.over());
        EXPECT_EQ(m.score1(), c.score1);
        EXPECT_EQ(m.score2(), c.score2);
        if (c.goal) {
            EXPECT_EQ(shown1, c.score1);
            EXPECT_EQ(shown2, c.score2);
            EXPECT_EQ(running.dibs[10].mpos, loaded.dibs[10].mpos);
            EXPECT_EQ(running.dibs[10].vel, V());
            EXPECT_EQ(running.dibs[3].mpos, loaded.dibs[3].mpos);
            EXPECT_FLOAT_EQ(running.dibs[3].life, 100.0f);
            EXPECT_FALSE(running.dibs[3].selected);
        } else {
            EXPECT_EQ(running.dibs[3].mpos, V(1.0, 2.0, 0.0));
        }
    }
}

TEST(MatchTraining, GoalClearsSpellEffects) {
    Match m(simtest::makeWorld(), trainingSetup());
    m.start();
    const std::string in("spell Fast Team team_my ; begin 1 radial 500 mass 2 time_action 9 end EndSpell");
    ClAllSpell& spells = *m.spells();
    spells.load(in);
    m.world().dibs[2].selected = true;
    spells.update(0.01f);
    spells.spells()[0]->armed = true;
    spells.castAll(3, 0, 0);
    ASSERT_EQ(spells.spells()[0]->effects.size(), 1u);
    m.world().dibs[10].mpos.y = 700.0;
    m.advance(0.01f);
    EXPECT_EQ(m.score1(), 1);
    EXPECT_TRUE(spells.spells()[0]->effects.empty());
    EXPECT_DOUBLE_EQ(m.world().dibs[3].m, 1.0); // the loaded mass is back
}

TEST(MatchTraining, GoalsNoLongerCountAfterTheEnd) {
    Match m(simtest::makeWorld(), trainingSetup());
    m.start();
    m.rules().elapsed = m.rules().timeLimit;
    m.world().dibs[10].mpos.y = 700.0;
    m.advance(0.25f);
    EXPECT_TRUE(m.over());
    for (const MatchEvent& e : m.events())
        EXPECT_NE(e.kind, MatchEvent::goal);
    EXPECT_EQ(m.score1(), 0);
    EXPECT_EQ(m.world().dibs[10].mpos.y, 700.0);
}

TEST(MatchTraining, KicksAreRefusedForDeadPiecesAndAfterTheEnd) {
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

TEST(MatchNetwork, EventsComeInTimeOrderWithTheStateJustAfterThem) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    const MatchEvent k = m.kickAt(0.0, 1, V(0, 400, 0));
    EXPECT_EQ(k.kind, MatchEvent::kick);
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

TEST(MatchNetwork, TwoEventsDueTogetherAreBothReportedInOneAdvance) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    m.kickAt(0.0, 1, V(0, 400, 0)); // meets piece 6 at 0.65
    m.kickAt(0.0, 3, V(0, 400, 0)); // meets piece 8 at 0.65
    m.takeEvents();
    m.advanceTo(0.7);
    const std::vector<MatchEvent> ev = m.takeEvents();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_DOUBLE_EQ(ev[0].time, ev[1].time);
}

TEST(MatchNetwork, AKickAtExactlyTheCurrentTimeIsAppliedThere) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    m.advanceTo(2.0);
    const MatchEvent k = m.kickAt(2.0, 7, V(0, -100, 0));
    EXPECT_EQ(k.count, 1);
    EXPECT_EQ(k.ids[0], 7);
    EXPECT_DOUBLE_EQ(k.time, 2.0);
    EXPECT_DOUBLE_EQ(m.world().dibs[7].vel.y, -100.0);
    EXPECT_DOUBLE_EQ(m.world().dibs[7].mpos.y, 450.0);
}

TEST(MatchNetwork, AGoalResetsTheFieldAndAKickBeforeItPlaysTheMatchAgainExactly) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    m.kickAt(0.0, 10, V(0, -300, 0)); // ball from y 300 out across y = 0 at t = 1
    m.takeEvents();
    m.advanceTo(3.0);
    int goals = 0;
    for (const MatchEvent& e : m.takeEvents())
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

    // A kick far from the ball before the goal leaves the goal where it was.
    EXPECT_EQ(m.kickAt(0.5, 4, V(50, 0, 0)).kind, MatchEvent::kick);
    ASSERT_EQ(m.goals().size(), 1u);
    EXPECT_NEAR(m.goals()[0].time, 1.0, 1e-12);
    // One that stops the ball before it reaches the end takes it back.
    EXPECT_EQ(m.kickAt(0.6, 10, V(0, 0, 0)).kind, MatchEvent::kick);
    EXPECT_TRUE(m.goals().empty());
    EXPECT_EQ(m.score2(), 0);
    EXPECT_NEAR(m.world().dibs[10].mpos.y, 300.0 - 180.0, 1e-9);
}

TEST(MatchNetwork, RestoreGivesBackTheSnapshotExactly) {
    Match m(simtest::boxWorld(), netSetup());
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

// A replay viewer jumps back and forth between kept states: a later state,
// put back over an earlier one, brings its goals along, and the match goes on
// from it as the straight one did.
TEST(MatchNetwork, RestoreForwardBringsTheGoalsOfTheLaterState) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    m.kickAt(0.0, 10, V(0, -300, 0)); // a goal for side 2 at t = 1
    m.kickAt(2.0, 4, V(120, 333, 0));
    const Match::Snapshot start = m.snapshot();
    m.advanceTo(1.5);
    const Match::Snapshot later = m.snapshot();
    m.advanceTo(4.0);
    const Piece straight = m.world().dibs[4];
    ASSERT_EQ(m.score2(), 1);

    m.restore(start);
    EXPECT_EQ(m.score2(), 0);
    m.restore(later);
    ASSERT_EQ(m.goals().size(), 1u);
    EXPECT_NEAR(m.goals()[0].time, 1.0, 1e-12);
    m.advanceTo(4.0);
    EXPECT_EQ(m.score2(), 1);
    EXPECT_EQ(std::memcmp(&m.world().dibs[4].mpos, &straight.mpos, sizeof straight.mpos), 0);
    EXPECT_EQ(std::memcmp(&m.world().dibs[4].vel, &straight.vel, sizeof straight.vel), 0);
}

TEST(MatchNetwork, AWithdrawnKickLeavesTheMatchAsThoughItNeverCame) {
    Match with(simtest::boxWorld(), netSetup(true));
    Match without(simtest::boxWorld(), netSetup(true));
    with.start();
    without.start();
    for (Match* m : {&with, &without}) {
        m->kickAt(0.0, 10, V(180, 250, 0));
        m->advanceTo(0.4);
    }
    const MatchEvent shown = with.kickAt(0.5, 1, V(0, 400, 0));
    with.advanceTo(1.7);
    EXPECT_TRUE(with.withdrawKick(shown.id));
    EXPECT_FALSE(with.withdrawKick(shown.id));
    without.advanceTo(1.7);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(with.world().dibs[i].mpos.x, without.world().dibs[i].mpos.x) << i;
        EXPECT_EQ(with.world().dibs[i].mpos.y, without.world().dibs[i].mpos.y) << i;
        EXPECT_EQ(with.world().dibs[i].vel.x, without.world().dibs[i].vel.x) << i;
    }
}

TEST(MatchNetwork, KicksBeforeTheCommittedTimeOrWithBadNumbersAreRefused) {
    Match m(simtest::boxWorld(), netSetup());
    m.start();
    m.kickAt(0.0, 1, V(0, 400, 0));
    m.advanceTo(2.0);
    m.commitUpTo(1.5);
    EXPECT_GT(m.floor(), 0.0);
    EXPECT_LE(m.floor(), 1.5);
    const double nan = std::nan("");
    const struct {
        double t;
        int piece;
        double vx;
    } cases[] = {{m.floor() - 0.01, 2, 10}, {nan, 2, 10}, {1.8, 11, 10}, {1.8, -1, 10}, {1.8, 2, nan}};
    for (const auto& c : cases)
        EXPECT_NE(m.kickAt(c.t, c.piece, V(c.vx, 0, 0)).kind, MatchEvent::kick) << c.t << " " << c.piece;
    EXPECT_EQ(m.kickAt(1.6, 2, V(10, 0, 0)).kind, MatchEvent::kick) << "after the committed time";
}

// A kick behind the committed time is settled: it cannot be taken back (the
// log may still hold it, waiting to be let go), and the match goes on as one
// that never tried: a later late kick plays out the same.
TEST(MatchNetwork, ACommittedKickCannotBeWithdrawnAndTheMatchGoesOn) {
    Match tried(simtest::boxWorld(), netSetup(true));
    Match plain(simtest::boxWorld(), netSetup(true));
    std::vector<uint64_t> ids;
    for (Match* m : {&tried, &plain}) {
        m->start();
        ids.clear();
        for (int i = 0; i < 12; ++i)
            ids.push_back(m->kickAt(0.25 * i, 1 + i % 3, V(10.0 * i - 50, 90, 0)).id);
        m->advanceTo(3.2);
        m->commitUpTo(0.6);
    }
    for (size_t i : {0u, 1u, 2u})
        EXPECT_FALSE(tried.withdrawKick(ids[i])) << "kick " << i << " is settled";
    EXPECT_EQ(tried.floor(), plain.floor());
    for (Match* m : {&tried, &plain}) {
        EXPECT_EQ(m->kickAt(2.1, 10, V(-120, 200, 0)).kind, MatchEvent::kick);
        m->advanceTo(5.0);
    }
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(tried.world().dibs[i].mpos.x, plain.world().dibs[i].mpos.x) << i;
        EXPECT_EQ(tried.world().dibs[i].mpos.y, plain.world().dibs[i].mpos.y) << i;
        EXPECT_EQ(tried.world().dibs[i].vel.x, plain.world().dibs[i].vel.x) << i;
    }
}

// ---------------------------------------------------------------------------
// The same match whatever the arrival times

struct PieceBits {
    double x, y, vx, vy, angle, spin;
    bool operator==(const PieceBits& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

std::vector<PieceBits> bits(const World& w) {
    std::vector<PieceBits> out;
    for (const Piece& d : w.dibs)
        out.push_back({d.mpos.x, d.mpos.y, d.vel.x, d.vel.y, d.angle, d.w.z});
    return out;
}

struct Kick {
    double t;
    int piece;
    double vx, vy;
};

// On the real field: a run at the ball, the keeper out, a second shot and a
// defender, so that pieces meet each other, the walls and the columns.
const Kick kScript[] = {
    {0.0, 1, 120, 420}, {0.7, 10, -200, 380}, {1.3, 7, 60, -300}, {2.1, 3, -250, 300}, {2.9, 6, 200, -250},
};

World realField(bool spinAndOffset) {
    World w;
    EXPECT_TRUE(w.loadForm("Data/playgrounds/default.form"));
    EXPECT_TRUE(w.loadArrangement("Data/arrangements/default.arr"));
    for (std::size_t i = 0; i < w.dibs.size(); ++i) {
        Piece& d = w.dibs[i];
        d.cdist = spinAndOffset ? 0.3 * d.r : 0.0;
        d.setSpin(spinAndOffset ? 6.0 - static_cast<double>(i) : 0.0, 0.1 * static_cast<double>(i));
    }
    return w;
}

struct MatchRun {
    std::vector<std::vector<PieceBits>> atChecks;
    std::vector<MatchEvent> events; // reported after the last arrival
    std::size_t mostStates = 0;     // the most states kept at once
};

// Plays the script with kick i arriving delays[i] late, stopping the match
// every `stop` seconds as a frame or a wait would, and takes the state at
// every check time.
// A cast, or a mine when spell is the file's Mines (at x, y).
struct Cast {
    double t;
    int side, spell, level, caster, target;
    double x = 0, y = 0;
};

MatchRun play(const World& field, const std::vector<double>& delays, double stop,
              const std::vector<double>& checks, const std::vector<Cast>& casts = {},
              const std::vector<double>& castDelays = {}, double keepBehind = -1.0) {
    Match m(field, netSetup(true));
    m.start();
    struct Action {
        double at;
        int order; // at one moment: kicks, then checks, then stops
        std::function<void()> run;
    };
    MatchRun out;
    double lastArrival = 0.0;
    std::vector<Action> actions;
    for (std::size_t i = 0; i < std::size(kScript); ++i) {
        const Kick k = kScript[i];
        const double at = k.t + delays[i];
        lastArrival = std::max(lastArrival, at);
        actions.push_back({at, 0, [&m, k, at] {
                               m.advanceTo(at, false);
                               EXPECT_EQ(m.kickAt(k.t, k.piece, V(k.vx, k.vy, 0)).kind, MatchEvent::kick);
                           }});
    }
    for (std::size_t i = 0; i < casts.size(); ++i) {
        const Cast c = casts[i];
        const double at = c.t + castDelays[i];
        lastArrival = std::max(lastArrival, at);
        actions.push_back({at, 0, [&m, c, at] {
                               m.advanceTo(at, false);
                               if (c.spell == m.minesSpell())
                                   EXPECT_EQ(m.mineAt(c.t, c.side, c.level, c.x, c.y).kind, MatchEvent::mine);
                               else
                                   EXPECT_EQ(m.castAt(c.t, c.side, c.spell, c.level, c.caster, c.target).kind,
                                             MatchEvent::cast);
                           }});
    }
    for (double c : checks)
        actions.push_back({c, 1, [&m, &out, c] {
                               m.advanceTo(c);
                               out.atChecks.push_back(bits(m.world()));
                           }});
    for (double s = stop; s < checks.back(); s += stop)
        actions.push_back({s, 2, [&m, s] { m.advanceTo(s); }}); // a frame shows the pieces there
    std::stable_sort(actions.begin(), actions.end(), [](const Action& a, const Action& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    for (Action& a : actions) {
        // As the server runs it: nothing is stamped more than keepBehind
        // before its arrival, and what lies behind that is let go.
        if (keepBehind >= 0.0)
            m.keepStatesFrom(a.at - keepBehind);
        a.run();
        if (keepBehind >= 0.0)
            m.commitUpTo(std::min(m.world().simTime, a.at - keepBehind));
        out.mostStates = std::max(out.mostStates, m.statesKept());
        for (const MatchEvent& e : m.takeEvents())
            if (e.time > lastArrival && a.at > lastArrival)
                out.events.push_back(e);
    }
    return out;
}

TEST(MatchNetwork, ALateKickGivesTheSameMatchToTheLastBitAsAnOnTimeOne) {
    // Checks before the late kick's moment and after every kick has come.
    std::vector<double> checks = {0.35, 0.65};
    for (double c = 4.0; c <= 9.0; c += 0.25)
        checks.push_back(c);
    const struct {
        bool spinAndOffset;
        int late;     // the kick that comes late
        double delay; // by this much
        double stop;  // how often the late run stops on the way
    } cases[] = {
        {false, 2, 0.1, 0.013}, {false, 2, 0.17, 0.05}, {false, 3, 0.3, 0.0071}, {false, 1, 0.6, 0.1},
        {true, 2, 0.1, 0.013},  {true, 2, 0.17, 0.05},  {true, 3, 0.3, 0.0071},  {true, 1, 0.6, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin and offset " << c.spinAndOffset << ", kick " << c.late
                                        << " late by " << c.delay << ", stops every " << c.stop);
        const World field = realField(c.spinAndOffset);
        const std::vector<double> onTime(std::size(kScript), 0.0);
        std::vector<double> delays = onTime;
        delays[static_cast<std::size_t>(c.late)] = c.delay;
        // Every kick late, as the other player sees them.
        std::vector<double> guest = {0.21, 0.05, 0.33, 0.12, 0.4};
        const MatchRun a = play(field, onTime, 0.02, checks);
        const MatchRun b = play(field, delays, c.stop, checks);
        const MatchRun g = play(field, guest, 0.0333, checks);
        ASSERT_EQ(a.atChecks.size(), checks.size());
        for (std::size_t i = 0; i < checks.size(); ++i) {
            EXPECT_TRUE(a.atChecks[i] == b.atChecks[i]) << "late run differs at " << checks[i];
            EXPECT_TRUE(a.atChecks[i] == g.atChecks[i]) << "all-late run differs at " << checks[i];
        }
        // The match must have something to get wrong: contacts after the kicks.
        EXPECT_GT(a.events.size(), 5u);
    }
}

// A run that keeps only the states a late kick can still reach (and the last
// one before them) plays the same match to the last bit, however the late
// kicks fall between the states it skipped.
TEST(MatchNetwork, KeepingOnlyReachableStatesGivesTheSameMatchToTheLastBit) {
    std::vector<double> checks = {0.35, 0.65};
    for (double c = 4.0; c <= 9.0; c += 0.25)
        checks.push_back(c);
    const struct {
        bool spinAndOffset;
        std::vector<double> delays;
        double stop;
        double keepBehind; // at least the largest delay
    } cases[] = {
        {false, {0, 0, 0.17, 0, 0}, 0.05, 0.17},
        {false, {0, 0.6, 0, 0, 0}, 0.1, 0.6},
        {true, {0.21, 0.05, 0.33, 0.12, 0.4}, 0.0333, 0.4},
        {true, {0, 0, 0, 0.3, 0}, 0.0071, 1.0},
        {false, {0, 0, 0, 0, 0}, 0.02, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin and offset " << c.spinAndOffset << ", stops every " << c.stop
                                        << ", keeping from " << c.keepBehind << " s back");
        const World field = realField(c.spinAndOffset);
        const MatchRun all = play(field, std::vector<double>(std::size(kScript), 0.0), 0.02, checks);
        const MatchRun kept = play(field, c.delays, c.stop, checks, {}, {}, c.keepBehind);
        ASSERT_EQ(kept.atChecks.size(), checks.size());
        for (std::size_t i = 0; i < checks.size(); ++i)
            EXPECT_TRUE(all.atChecks[i] == kept.atChecks[i]) << "differs at " << checks[i];
        EXPECT_GT(all.events.size(), 5u);
        // And it did keep fewer: the full run keeps one per kick and contact.
        EXPECT_LT(kept.mostStates * 2, all.mostStates) << kept.mostStates << " against " << all.mostStates;
    }
}

// Where a run of events is cut must not matter: one long advance, or many
// short stops, gives the same events with the same numbers.
TEST(MatchNetwork, TheEventsDoNotDependOnWhereTheMatchStops) {
    const World field = realField(true);
    std::vector<std::vector<MatchEvent>> runs;
    for (double stop : {10.0, 0.5, 0.0137}) {
        Match m(field, netSetup(true));
        m.start();
        std::vector<MatchEvent> events;
        for (const Kick& k : kScript) {
            m.advanceTo(k.t, false);
            m.kickAt(k.t, k.piece, V(k.vx, k.vy, 0));
        }
        for (double t = 3.0 + stop; t < 10.0; t += stop)
            m.advanceTo(t);
        m.advanceTo(10.0);
        events = m.takeEvents();
        runs.push_back(events);
    }
    ASSERT_GT(runs[0].size(), 10u);
    for (std::size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].size(), runs[0].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            const MatchEvent& a = runs[0][i];
            const MatchEvent& b = runs[r][i];
            EXPECT_EQ(a.time, b.time) << i;
            EXPECT_EQ(a.piece, b.piece) << i;
            for (int k = 0; k < a.count; ++k) {
                EXPECT_EQ(a.pos[k].x, b.pos[k].x) << i;
                EXPECT_EQ(a.vel[k].y, b.vel[k].y) << i;
            }
        }
    }
}

// Spells of the shipped file, in its order, at their first level.
enum { fast = 0, slow = 1, freeze = 2, mines = 3 };

TEST(MatchNetwork, LateCastsGiveTheSameMatchToTheLastBitAsOnTimeOnes) {
    // Side 1 speeds its attacker (piece 1) up as it runs at the ball and
    // slows the ball; side 2 freezes the ball with its defender later.
    const std::vector<Cast> casts = {
        {0.3, 1, fast, 0, 1, 1},
        {0.9, 1, slow, 0, 1, 10},
        {1.7, 2, fast, 0, 7, 7},
        {3.2, 2, freeze, 0, 7, 10},
    };
    // One check before the first cast, the rest after everything has come.
    std::vector<double> checks = {0.25};
    for (double c = 4.0; c <= 12.0; c += 0.5)
        checks.push_back(c);
    const World field = realField(true);
    const std::vector<double> noDelay(std::size(kScript), 0.0), castsOnTime(casts.size(), 0.0);
    const MatchRun a = play(field, noDelay, 0.02, checks, casts, castsOnTime);
    const struct {
        std::vector<double> kicks, casts;
        double stop;
    } runs[] = {
        {noDelay, {0.15, 0.0, 0.0, 0.0}, 0.013},
        {noDelay, {0.0, 0.4, 0.2, 0.6}, 0.05},
        {{0.21, 0.05, 0.33, 0.12, 0.4}, {0.3, 0.1, 0.25, 0.5}, 0.0333},
    };
    for (const auto& r : runs) {
        const MatchRun b = play(field, r.kicks, r.stop, checks, casts, r.casts);
        ASSERT_EQ(b.atChecks.size(), checks.size());
        for (std::size_t i = 0; i < checks.size(); ++i)
            EXPECT_TRUE(a.atChecks[i] == b.atChecks[i]) << "differs at " << checks[i];
    }
    // The casts must change the match: without them it comes out otherwise.
    const MatchRun none = play(field, noDelay, 0.02, checks);
    EXPECT_FALSE(none.atChecks.back() == a.atChecks.back());
}

TEST(MatchNetwork, LateMinesGiveTheSameMatchToTheLastBitAsOnTimeOnes) {
    // Side 2 mines the way of side 1's attacker (kicked at 0 towards it);
    // side 1 mines its own half where side 2's pieces come later.
    const std::vector<Cast> laid = {
        {0.2, 2, mines, 0, 0, 0, 680, 750},
        {1.0, 1, mines, 0, 0, 0, 560, 420},
        {2.5, 1, mines, 0, 0, 0, 420, 300},
    };
    // Checks once everything has come.
    std::vector<double> checks;
    for (double c = 4.0; c <= 12.0; c += 0.5)
        checks.push_back(c);
    const World field = realField(true);
    const std::vector<double> noDelay(std::size(kScript), 0.0), onTime(laid.size(), 0.0);
    const MatchRun a = play(field, noDelay, 0.02, checks, laid, onTime);
    const struct {
        std::vector<double> kicks, mines;
        double stop;
    } runs[] = {
        {noDelay, {0.3, 0.0, 0.0}, 0.013},
        {{0.21, 0.05, 0.33, 0.12, 0.4}, {0.25, 0.5, 0.1}, 0.0333},
    };
    for (const auto& r : runs) {
        const MatchRun b = play(field, r.kicks, r.stop, checks, laid, r.mines);
        ASSERT_EQ(b.atChecks.size(), checks.size());
        for (std::size_t i = 0; i < checks.size(); ++i)
            EXPECT_TRUE(a.atChecks[i] == b.atChecks[i]) << "differs at " << checks[i];
    }
    const MatchRun none = play(field, noDelay, 0.02, checks);
    EXPECT_FALSE(none.atChecks.back() == a.atChecks.back()) << "the mines must change the match";
}

TEST(MatchNetwork, AMineKillsARivalThatRunsInAndGoesAtItsTime) {
    const World field = realField(false);
    Match m(field, netSetup(false));
    m.start();
    ASSERT_EQ(m.minesSpell(), mines);
    const StInfoFast& level = m.spellBook()[mines]->levels[0];
    // Side 1's attacker (600, 470) runs up and right into side 2's half.
    m.kickAt(0.0, 1, V(120, 420, 0));
    const MatchEvent told = m.mineAt(0.2, 2, 0, 680, 750);
    ASSERT_EQ(told.kind, MatchEvent::mine);
    m.advanceTo(0.3);
    ASSERT_EQ(m.world().mines.size(), 1u);
    EXPECT_EQ(m.world().mines[0].side, 2);
    EXPECT_EQ(m.world().mines[0].expires, 0.2 + static_cast<double>(level.time_action));
    EXPECT_EQ(m.budget().mana(2), SpellBudget::kStartMana - level.cost_mana);
    m.advanceTo(2.0);
    EXPECT_EQ(m.world().dibs[1].group, 4) << "the attacker ran into the mine";
    EXPECT_EQ(m.world().dibs[1].vel, V(0, 0, 0));
    EXPECT_TRUE(m.world().mines.empty());
    bool went = false, laidSeen = false;
    for (const MatchEvent& e : m.takeEvents()) {
        went = went || (e.kind == MatchEvent::contact && e.type == event_mine && e.piece == 1);
        laidSeen = laidSeen || (e.kind == MatchEvent::mine && e.took && e.x == 680 && e.y == 750);
    }
    EXPECT_TRUE(went);
    EXPECT_TRUE(laidSeen);
    // A dead piece's kick changes nothing, on every player's side alike.
    m.kickAt(2.5, 1, V(300, 0, 0));
    m.advanceTo(3.0);
    EXPECT_EQ(m.world().dibs[1].vel, V(0, 0, 0));

    // One that nothing meets goes at its time.
    m.mineAt(3.0, 1, 0, 450, 300);
    m.advanceTo(3.0 + static_cast<double>(level.time_action) - 0.01);
    EXPECT_EQ(m.world().mines.size(), 1u);
    m.advanceTo(3.0 + static_cast<double>(level.time_action));
    EXPECT_TRUE(m.world().mines.empty());
}

TEST(MatchNetwork, AMineGoesDownOnlyOnAFreeSpotOfTheOwnHalf) {
    const World field = realField(false);
    const double nan = std::nan("");
    struct Case {
        const char* what;
        int side, level;
        double x, y;
        bool logged, charged, took;
    } cases[] = {
        {"a free spot of the own half", 1, 0, 450, 300, true, true, true},
        {"the rival's half", 1, 0, 680, 750, true, true, false},
        {"on a piece", 2, 0, 650, 970, true, true, false},
        {"off the table", 1, 0, -100, 300, true, true, false},
        {"a level beyond the file", 1, 5, 450, 300, true, false, false},
        {"no such side", 3, 0, 450, 300, false, false, false},
        {"not a number", 1, 0, nan, 300, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match m(field, netSetup(false));
        m.start();
        EXPECT_EQ(m.mineAt(0.5, c.side, c.level, c.x, c.y).kind == MatchEvent::mine, c.logged);
        m.advanceTo(1.0);
        EXPECT_EQ(m.world().mines.size(), c.took ? 1u : 0u);
        const int side = c.side == 2 ? 2 : 1;
        const int cost = c.charged ? m.spellBook()[mines]->levels[0].cost_mana : 0;
        EXPECT_EQ(m.budget().mana(side), SpellBudget::kStartMana - cost);
    }

    // The level's maximum: the next one is charged and stays in the hand.
    Match m(field, netSetup(false));
    m.start();
    const StInfoFast& level = m.spellBook()[mines]->levels[0];
    ASSERT_LT(3.0 * static_cast<double>(level.cooldown), static_cast<double>(level.time_action));
    double t = 0.1;
    for (int i = 0; i <= level.max; ++i) {
        if (i > 0)
            t += static_cast<double>(level.cooldown) + 0.01;
        m.mineAt(t, 1, 0, 150.0 + 150.0 * i, 150);
    }
    m.advanceTo(t + 0.01); // the first is still down
    EXPECT_EQ(m.world().mines.size(), static_cast<std::size_t>(level.max));
    EXPECT_EQ(m.budget().mana(1), SpellBudget::kStartMana - (level.max + 1) * level.cost_mana);
}

TEST(MatchNetwork, ACastTakesHoldOnlyWithinItsRulesAndSpendsTheBudget) {
    // Piece 1 is side 1's attacker at (600, 470); the ball lies on the centre spot.
    const World field = realField(false);
    struct Case {
        const char* what;
        Cast cast;
        bool logged; // false: refused at once
        bool charged;
        bool took;
    } cases[] = {
        {"own piece on itself", {0.5, 1, fast, 0, 1, 1}, true, true, true},
        {"the ball in range", {0.5, 1, slow, 0, 1, 10}, true, true, true},
        {"a rival's piece with a spell for own ones", {0.5, 1, fast, 0, 1, 7}, true, true, false},
        {"a caster of the other side", {0.5, 2, fast, 0, 1, 1}, true, true, false},
        {"out of range", {0.5, 1, slow, 0, 0, 10}, true, true, false},
        {"a goalkeeper may not freeze", {0.5, 1, freeze, 0, 0, 10}, true, true, false},
        {"unknown spell", {0.5, 1, 7, 0, 1, 1}, true, false, false},
        {"mines are laid, not cast on a piece", {0.5, 1, mines, 0, 1, 7}, false, false, false},
        {"level beyond the file", {0.5, 1, fast, 4, 1, 1}, true, false, false},
        {"no such side", {0.5, 3, fast, 0, 1, 1}, false, false, false},
        {"no such target", {0.5, 1, fast, 0, 1, 11}, false, false, false},
        {"a time that is not one", {std::nan(""), 1, fast, 0, 1, 1}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match m(field, netSetup(false));
        m.start();
        ASSERT_EQ(m.spellBook().size(), 4u); // Heal is not a spell yet
        const MatchEvent told =
            m.castAt(c.cast.t, c.cast.side, c.cast.spell, c.cast.level, c.cast.caster, c.cast.target);
        EXPECT_EQ(told.kind == MatchEvent::cast, c.logged);
        m.advanceTo(1.0);
        const int side = c.cast.side == 2 ? 2 : 1;
        const int cost =
            c.charged ? m.spellBook()[static_cast<std::size_t>(c.cast.spell)]->levels[0].cost_mana : 0;
        EXPECT_EQ(m.budget().mana(side), SpellBudget::kStartMana - cost);
        if (c.charged) {
            EXPECT_GT(m.budget().readyAt(side, c.cast.spell), 0.5);
        }
        EXPECT_EQ(m.effects().size(), c.took ? 1u : 0u);
        bool sawCast = false;
        for (const MatchEvent& e : m.takeEvents())
            if (e.kind == MatchEvent::cast) {
                sawCast = true;
                EXPECT_EQ(e.took, c.took);
            }
        EXPECT_EQ(sawCast, c.logged);
    }
}

TEST(MatchNetwork, AnEffectScalesMassAndVelocityAndGivesThemBackAtItsEnd) {
    const World field = realField(false);
    Match m(field, netSetup(false));
    m.start();
    const double mass = m.world().dibs[1].m;
    // Fast at level 1: velocity x1.5, mass x0.8, for 4 s; cooldown 8 s.
    m.kickAt(0.0, 1, V(10, 0, 0));
    m.castAt(0.5, 1, fast, 0, 1, 1);
    m.advanceTo(0.6);
    EXPECT_EQ(m.world().dibs[1].vel.x, 15.0);
    EXPECT_EQ(m.world().dibs[1].m, mass * static_cast<double>(0.8f));
    // A kick while it lasts is scaled too.
    m.kickAt(1.0, 1, V(-4, 0, 0));
    m.advanceTo(1.1);
    EXPECT_EQ(m.world().dibs[1].vel.x, -6.0);
    // The second cast during the cooldown is logged but changes nothing.
    m.castAt(2.0, 1, fast, 0, 1, 1);
    m.advanceTo(4.4);
    EXPECT_EQ(m.effects().size(), 1u);
    EXPECT_EQ(m.budget().mana(1), SpellBudget::kStartMana - 15);
    EXPECT_EQ(m.budget().readyAt(1, fast), 8.5);
    m.advanceTo(4.6);
    EXPECT_TRUE(m.effects().empty());
    EXPECT_DOUBLE_EQ(m.world().dibs[1].vel.x, -4.0);
    EXPECT_NEAR(m.world().dibs[1].m, mass, 1e-6);
    bool ended = false;
    for (const MatchEvent& e : m.takeEvents())
        if (e.kind == MatchEvent::effectEnd) {
            ended = true;
            EXPECT_EQ(e.time, 4.5);
            EXPECT_EQ(e.piece, 1);
        }
    EXPECT_TRUE(ended);
    // A snapshot keeps the budget and the effects.
    m.castAt(9.0, 1, fast, 0, 1, 1);
    m.advanceTo(9.5);
    const Match::Snapshot s = m.snapshot();
    m.advanceTo(20.0);
    m.restore(s);
    EXPECT_EQ(m.effects().size(), 1u);
    EXPECT_EQ(m.budget().mana(1), SpellBudget::kStartMana - 30);
}

TEST(SpellBudget, ManaCooldownSpellLevelAndSideDecide) {
    const Match m(realField(false), netSetup(false));
    const SpellList& book = m.spellBook();
    ASSERT_EQ(book.size(), 4u);
    SpellBudget b;
    b.reset(book.size());
    // Freeze at its first level costs 30: three take 90 of the 100.
    for (double t : {0.0, 20.0, 40.0}) {
        ASSERT_EQ(b.check(book, 2, freeze, 0, t), CastRefusal::none) << t;
        b.charge(book, 2, freeze, 0, t);
    }
    EXPECT_EQ(b.mana(2), 10);
    EXPECT_EQ(b.mana(1), 100);
    struct Case {
        int side, spell, level;
        double t;
        CastRefusal expected;
    } cases[] = {
        {2, freeze, 0, 80.0, CastRefusal::noMana},  {2, fast, 0, 80.0, CastRefusal::noMana}, // 15 > 10
        {1, freeze, 0, 0.0, CastRefusal::none}, // the other side's budget is its own
        {1, freeze, 3, 0.0, CastRefusal::badLevel}, {1, 4, 0, 0.0, CastRefusal::unknownSpell},
        {0, fast, 0, 0.0, CastRefusal::badSide},    {3, fast, 0, 0.0, CastRefusal::badSide},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.check(book, c.side, c.spell, c.level, c.t), c.expected) << c.side << " " << c.spell;
    b.charge(book, 1, slow, 0, 10.0); // cooldown 8
    EXPECT_EQ(b.check(book, 1, slow, 0, 17.999), CastRefusal::coolingDown);
    EXPECT_EQ(b.check(book, 1, slow, 0, 18.0), CastRefusal::none);
}

TEST(SpellBudget, LevelsFollowTheRatingAndTheFile) {
    const struct {
        double rating;
        int level;
    } ratings[] = {{0, 1},      {1099, 1},  {1200, 2},  {1500, 5},
                   {1999.9, 9}, {2000, 10}, {3500, 10}, {std::nan(""), 1}};
    for (const auto& r : ratings)
        EXPECT_EQ(playerLevelFor(r.rating), r.level) << r.rating;
    const Match m(realField(false), netSetup(false));
    const ClSpell& freezeSpell = *m.spellBook()[freeze]; // levels begin at 3, 7 and 11
    EXPECT_EQ(spellLevelFor(freezeSpell, 2), -1);
    EXPECT_EQ(spellLevelFor(freezeSpell, 3), 0);
    EXPECT_EQ(spellLevelFor(freezeSpell, 10), 1);
}

TEST(MatchNetwork, FrictionSlowsTheBallAtFixedStepsUntilItStops) {
    Match m(simtest::boxWorld(), netSetup(true));
    m.start();
    m.kickAt(0.0, 10, V(100, 0, 0));
    m.advanceTo(0.5);
    const double slow = static_cast<double>(9.8f) * Match::kNetworkMu;
    // 32 steps of 1/64 s have passed at 0.5.
    EXPECT_NEAR(m.world().dibs[10].vel.x, 100.0 - slow * 0.5, 1e-9);
    m.advanceTo(3.0);
    EXPECT_EQ(m.world().dibs[10].vel.x, 0.0);
    // Other pieces keep their speed.
    m.kickAt(3.0, 2, V(10, 0, 0));
    m.advanceTo(4.0);
    EXPECT_EQ(m.world().dibs[2].vel.x, 10.0);
}

// ---------------------------------------------------------------------------
// Pieces placed where a host reports them

TEST(MatchNetwork, APlacedPieceTakesItsStateAtItsMomentAndMovesOnFromThere) {
    Match m(realField(false), netSetup(false));
    m.start();
    m.placeAt(0.5, 10, V(455, 610, 0), V(40, 30, 0));
    m.advanceTo(0.4);
    EXPECT_EQ(m.world().dibs[10].mpos.x, 450.0) << "not before its moment";
    EXPECT_EQ(m.world().dibs[10].mpos.y, 600.0);
    m.advanceTo(1.0);
    EXPECT_EQ(m.world().dibs[10].mpos.x, 475.0);
    EXPECT_EQ(m.world().dibs[10].mpos.y, 625.0);
    EXPECT_EQ(m.world().dibs[10].vel.x, 40.0);
    EXPECT_EQ(m.world().dibs[10].w.z, 0.0) << "a report without spin keeps the spin";
    // With the spin: the piece turns from its moment on.
    const MatchEvent e = m.placeAt(1.0, 3, V(650, 230, 0), V(0, 0, 0), 2.0);
    EXPECT_EQ(e.kind, MatchEvent::placed);
    EXPECT_EQ(m.world().dibs[3].w.z, 2.0);
}

// A report that comes late, with kicks around it, gives the match it would
// have given on time, to the last bit.
TEST(MatchNetwork, ALatePlacementGivesTheSameMatchToTheLastBitAsAnOnTimeOne) {
    const World field = realField(true);
    const std::function<void(Match&)> steps[] = {
        [](Match& m) { m.kickAt(0.2, 1, V(120, 420, 0)); },
        [](Match& m) { m.placeAt(0.9, 10, V(430, 560, 0), V(-150, 260, 0)); },
        [](Match& m) { m.kickAt(1.4, 7, V(60, -300, 0)); },
    };
    // Each step arrives at its time (none: it never comes); the match is
    // brought there first.
    const auto play = [&](double placedAt, double kickAt) {
        Match m(field, netSetup(true));
        m.start();
        const std::pair<double, int> arrivals[] = {{0.2, 0}, {placedAt, 1}, {kickAt, 2}};
        for (const auto& a : arrivals) {
            if (a.first < 0.0)
                continue;
            m.advanceTo(a.first);
            steps[a.second](m);
        }
        m.advanceTo(4.0);
        return bits(m.world());
    };
    const std::vector<PieceBits> onTime = play(0.9, 1.4);
    EXPECT_TRUE(onTime == play(1.3, 1.4)) << "the placement late";
    EXPECT_TRUE(onTime == play(2.5, 2.6)) << "the placement and the kick after it late";
    EXPECT_FALSE(onTime == play(0.9, -1)) << "the kick must matter";
    EXPECT_FALSE(onTime == play(-1, 1.4)) << "the placement must matter";
}

TEST(MatchNetwork, PlacementsAfterAMomentAreTakenBackAndBadOnesRefused) {
    Match with(realField(false), netSetup(true));
    Match without(realField(false), netSetup(true));
    for (Match* m : {&with, &without}) {
        m->start();
        m->placeAt(0.5, 10, V(455, 610, 0), V(40, 30, 0));
    }
    with.placeAt(1.0, 10, V(300, 300, 0), V(0, 0, 0));
    with.placeAt(1.5, 2, V(300, 200, 0), V(10, 0, 0));
    with.advanceTo(1.2);
    EXPECT_EQ(with.withdrawPlacementsAfter(0.7), 2u) << "one applied, one still ahead";
    EXPECT_EQ(with.withdrawPlacementsAfter(0.7), 0u);
    with.advanceTo(3.0);
    without.advanceTo(3.0);
    EXPECT_TRUE(bits(with.world()) == bits(without.world()));

    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const struct {
        double t;
        int piece;
        double x, vx;
        std::optional<double> spin;
    } bad[] = {{nan, 10, 1, 0, {}},   {inf, 10, 1, 0, {}},   {3.5, 11, 1, 0, {}}, {3.5, -1, 1, 0, {}},
               {3.5, 10, nan, 0, {}}, {3.5, 10, 1, inf, {}}, {3.5, 10, 1, 0, nan}};
    for (const auto& c : bad) {
        EXPECT_NE(with.placeAt(c.t, c.piece, V(c.x, 600, 0), V(c.vx, 0, 0), c.spin).kind, MatchEvent::placed)
            << c.t << " " << c.piece << " " << c.x << " " << c.vx;
    }
    with.advanceTo(4.0);
    without.advanceTo(4.0);
    EXPECT_TRUE(bits(with.world()) == bits(without.world())) << "a refused placement changes nothing";
}

} // namespace
