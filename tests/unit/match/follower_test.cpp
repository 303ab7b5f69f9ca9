// A network client's world following the host's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../simlogic/simfixture.h"
#include "sim/follower.h"

namespace {

using V = MyVector3<double>;
using PS = MatchFollower::PieceState;

// Builds one report entry holding a piece's index, position and velocity.
PS piece(int i, V pos, V vel)
{
    PS p;
    p.index = i;
    p.pos = pos;
    p.vel = vel;
    return p;
}

// Two worlds count as the same only if every piece has exactly equal x and y for both position and
// velocity.
void expectSame(const __world& a, const __world& b)
{
    ASSERT_EQ(a.dibs.size(), b.dibs.size());
    for (std::size_t i = 0; i < a.dibs.size(); ++i) {
        EXPECT_EQ(a.dibs[i].mpos.x, b.dibs[i].mpos.x) << i;
        EXPECT_EQ(a.dibs[i].mpos.y, b.dibs[i].mpos.y) << i;
        EXPECT_EQ(a.dibs[i].vel.x, b.dibs[i].vel.x) << i;
        EXPECT_EQ(a.dibs[i].vel.y, b.dibs[i].vel.y) << i;
    }
}

TEST(MatchFollower, PiecesMoveStraightFromTheirLastMessage)
{
    const __world kickOff = simtest::makeWorld();
    MatchFollower f(kickOff);
    f.kick(1.0, 2, V(10, -20, 0));
    __world out = kickOff;
    f.stateAt(3.0, out);
    // Between the kick at 1.0 and 3.0, piece 2 moves 2 s at (10, -20), which is +20 in x and -40
    // in y. Unkicked pieces stay where they were.
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.x, kickOff.dibs[2].mpos.x + 20.0);
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.y, kickOff.dibs[2].mpos.y - 40.0);
    EXPECT_EQ(out.dibs[3].mpos.x, kickOff.dibs[3].mpos.x);
    EXPECT_EQ(out.simTime, 3.0);

    // A report puts the named piece where the host had it, carried forward.
    f.report(3.5, false, {piece(2, V(100, 100, 0), V(0, 50, 0))});
    f.stateAt(4.0, out);
    // Half a second after the report, piece 2 is at 100 + 50 * 0.5 = 125.
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.y, 125.0);
    EXPECT_DOUBLE_EQ(out.dibs[2].vel.y, 50.0);
}

// Two clients that get the same messages in different orders (one of them
// late) end in exactly the same state at every time asked.
TEST(MatchFollower, TheStateDependsOnTheMessagesNotOnTheirArrivalOrder)
{
    const __world kickOff = simtest::makeWorld();
    std::vector<std::function<void(MatchFollower&)>> messages = {
        [](MatchFollower& f) { f.kick(0.5, 1, V(0, 300, 0)); },
        [](MatchFollower& f) { f.report(0.9, false, {piece(1, V(250, 420, 0), V(0, 0, 0)), piece(6, V(250, 450, 0), V(0, 300, 0))}); },
        [](MatchFollower& f) { f.kick(1.2, 10, V(-100, 200, 0)); },
        [](MatchFollower& f) { f.report(1.4, false, {piece(6, V(250, 555, 0), V(0, -280, 0))}); },
    };
    MatchFollower inOrder(kickOff);
    for (auto& m : messages)
        m(inOrder);
    std::vector<int> order = {0, 1, 2, 3};
    int tried = 0;
    // next_permutation starts from the sorted order and so skips it, which leaves 4! - 1 = 23
    // other orders to compare.
    while (std::next_permutation(order.begin(), order.end())) {
        MatchFollower f(kickOff);
        for (int i : order)
            messages[static_cast<std::size_t>(i)](f);
        for (double t : {1.5, 2.0, 7.25}) {
            __world a = kickOff, b = kickOff;
            inOrder.stateAt(t, a);
            f.stateAt(t, b);
            expectSame(a, b);
        }
        ++tried;
    }
    EXPECT_EQ(tried, 23);
}

TEST(MatchFollower, AStateBackInTimeLeavesOutTheMessagesAfterIt)
{
    const __world kickOff = simtest::makeWorld();
    MatchFollower f(kickOff);
    f.kick(1.0, 2, V(10, 0, 0));
    f.kick(2.0, 2, V(0, 10, 0));
    f.report(3.0, false, {piece(2, V(0, 0, 0), V(0, 0, 0))});
    __world out = kickOff;
    f.stateBack(1.5, out);
    // Only the kick at 1.0 counts here: 0.5 s at 10 gives +5 in x.
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.x, kickOff.dibs[2].mpos.x + 5.0);
    EXPECT_DOUBLE_EQ(out.dibs[2].vel.x, 10.0);
    f.stateBack(2.0, out); // the kick at 2.0 counts at 2.0
    EXPECT_DOUBLE_EQ(out.dibs[2].vel.y, 10.0);
    f.stateBack(2.5, out);
    // The kick at 2.0 replaced the velocity with (0, 10), so half a second later y has grown by 5.
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.y, kickOff.dibs[2].mpos.y + 5.0);
    f.stateBack(4.0, out);
    // At 4.0 the report at 3.0 is included and puts piece 2 at the origin with no speed.
    EXPECT_DOUBLE_EQ(out.dibs[2].mpos.x, 0.0);
}

TEST(MatchFollower, AReportAfterAChangeDropsTheReportsPredictedBeforeIt)
{
    const __world kickOff = simtest::makeWorld();
    MatchFollower f(kickOff);
    f.kick(1.0, 1, V(0, 300, 0));
    f.report(2.0, false, {piece(1, V(0, 0, 0), V(0, 0, 0))}); // made before the kick at 1.5
    f.kick(1.5, 1, V(100, 0, 0));
    // The flagged report at 1.5 drops the report at 2.0 that was made before it. At 3.0, x = 250 +
    // 100 * 1.5 = 400.
    f.report(1.5, true, {piece(1, V(250, 300, 0), V(100, 0, 0))});
    __world out = kickOff;
    f.stateAt(3.0, out);
    EXPECT_DOUBLE_EQ(out.dibs[1].mpos.x, 400.0);
    EXPECT_DOUBLE_EQ(out.dibs[1].mpos.y, 300.0);
}

TEST(MatchFollower, AGoalResetsTheFieldAtTheMomentTheBallReachesTheEnd)
{
    __world kickOff = simtest::makeWorld(); // 1000 x 600, ball at (500, 300)
    MatchFollower f(kickOff);
    f.kick(1.0, 10, V(0, 100, 0));
    f.kick(2.0, 4, V(50, 0, 0));
    // The ball, piece 10, leaves y 300 at 100 per second from 1.0, so it reaches the 600 end at 1
    // + 300 / 100 = 4.0.
    EXPECT_DOUBLE_EQ(f.goal(1), 4.0);
    __world out = kickOff;
    f.stateAt(5.0, out);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(out.dibs[i].mpos.x, kickOff.dibs[i].mpos.x) << i;
        EXPECT_EQ(out.dibs[i].mpos.y, kickOff.dibs[i].mpos.y) << i;
        EXPECT_EQ(out.dibs[i].vel.x, 0.0) << i;
    }
    // A kick after the goal moves from the kick-off.
    f.kick(6.0, 4, V(10, 0, 0));
    f.stateAt(7.0, out);
    EXPECT_DOUBLE_EQ(out.dibs[4].mpos.x, kickOff.dibs[4].mpos.x + 10.0);
    // One from before the goal that comes late is applied at the goal, as the
    // host does: it cannot be wiped out by the reset.
    f.kick(3.5, 3, V(0, 10, 0));
    f.stateAt(7.0, out);
    // The late kick is applied at the goal time 4.0, after the reset, and moves 3 s at 10 up to
    // 7.0, which is +30 in y.
    EXPECT_DOUBLE_EQ(out.dibs[3].mpos.y, kickOff.dibs[3].mpos.y + 30.0);
}

TEST(MatchFollower, BadPiecesAndTimesChangeNothing)
{
    const __world kickOff = simtest::makeWorld();
    MatchFollower f(kickOff);
    // There are 11 pieces, indices 0 to 10, so 11, -1 and the report's 12 name no piece. NaN times
    // are dropped as well.
    f.kick(1.0, 11, V(1, 1, 0));
    f.kick(1.0, -1, V(1, 1, 0));
    f.kick(std::nan(""), 3, V(1, 1, 0));
    f.report(std::nan(""), false, {piece(3, V(1, 1, 0), V(1, 1, 0))});
    f.report(1.0, false, {piece(12, V(1, 1, 0), V(1, 1, 0))});
    __world out = kickOff;
    f.stateAt(2.0, out);
    expectSame(out, kickOff);
}

TEST(MatchFollower, ManyMessagesStayBoundedAndKeepTheirEffect)
{
    const __world kickOff = simtest::makeWorld();
    MatchFollower f(kickOff);
    for (int i = 0; i < 5000; ++i)
        f.kick(0.01 * i, i % 10, V(i % 7, -(i % 5), 0));
    __world out = kickOff;
    f.stateAt(60.0, out);
    // Piece 9 was last kicked at 49.99 with (4999 % 7, -(4999 % 5)).
    EXPECT_DOUBLE_EQ(out.dibs[9].vel.x, 4999 % 7);
    EXPECT_DOUBLE_EQ(out.dibs[9].vel.y, -(4999 % 5));
}

} // namespace
